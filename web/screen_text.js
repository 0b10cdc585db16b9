// The screen as text, for assistive technology: a visually hidden copy of the 25 rows beside the
// canvas, and a polite live region that says what a new screen or a change brings. The canvas
// itself is pixels that a screen reader cannot read.
//
// A screen is said once it is complete: when the program waits for the student (a key read or a
// key test), or holds a screen in a delay while no sound plays. So one key gives one
// announcement, however many drawings, bells and pauses make its screen. What is said is the
// screen in reading order with a few known screens put in the order a listener needs: a verdict
// before the right answer and the hint, a slider's position by name, a question whose choices
// were shuffled again said as such. Decoration (banners of stars, "<<<<", lines) is left out and
// "#" is said in words, so that no punctuation setting of a screen reader drops it. The reaction
// games are said once a game, with how to leave them; while their frames run only a miss is said.
"use strict";

// Code page 437 as read aloud: the letters and signs as themselves, the box and line characters
// as the ASCII lines a text screen would use, shades and blocks (drawing, not words) as blanks.
const brindlefaxSpokenCharacters = (() => {
  const table = new Array(256).fill(" ");
  for (let code = 32; code < 127; ++code) table[code] = String.fromCharCode(code);
  // The drill writes the grave accent as its apostrophe.
  table[0x60] = "'";
  for (let code = 128; code < 256; ++code) table[code] = brindlefaxUpperHalf[code - 128];
  const pictures = { 4: "*", 7: "*", 15: "*", 16: ">", 17: "<", 24: "^", 25: "v", 26: ">", 27: "<",
                     30: "^", 31: "v" };
  for (const [code, text] of Object.entries(pictures)) table[code] = text;
  for (let code = 176; code <= 223; ++code) {
    const ch = table[code];
    if ("\u2500".includes(ch)) table[code] = "-";
    else if ("\u2550".includes(ch)) table[code] = "=";
    else if ("\u2502\u2551".includes(ch)) table[code] = "|";
    else if (ch >= "\u2500" && ch <= "\u257f") table[code] = "+";
    else table[code] = " "; // shades and blocks
  }
  table[249] = ".";
  table[250] = ".";
  table[254] = "*";
  table[255] = " ";
  return table;
})();

// The 25 rows of cells (code, attribute byte pairs) as text, trailing blanks cut.
function brindlefaxScreenLines(cells) {
  const lines = [];
  for (let row = 0; row < brindlefaxRows; ++row) {
    let line = "";
    for (let column = 0; column < brindlefaxColumns; ++column)
      line += brindlefaxSpokenCharacters[cells[2 * (row * brindlefaxColumns + column)]];
    lines.push(line.trimEnd());
  }
  return lines;
}

// "#" takes the student back to the menu; the page sends it for Home too (on the screens where
// "#" has that meaning), since "#" sits on different keys on different keyboards.
const brindlefaxMenuKeyName = "Home";
const brindlefaxMenuKeyWords = "the number sign, #, or " + brindlefaxMenuKeyName;

// A row as it is said: runs of decoration and lone decoration characters left out, "#" in words,
// blanks squeezed. A row with nothing left to say gives "".
function brindlefaxSpokenLine(line) {
  const text = line.replace(/[*<>=|+~^_\\/-]{2,}/g, " ")
    .replace(/(^|\s)[*<>=|+~^_\\/-](?=\s|$)/g, "$1")
    .replace(/#\s*(:?)/g, (_, colon) => brindlefaxMenuKeyWords + colon + " ")
    .replace(/\s+/g, " ").trim();
  return /[0-9A-Za-z\u00c0-\u024f]/.test(text) ? text : "";
}

// The rows worth saying, in screen order.
const brindlefaxSpokenLines = (lines) => lines.map(brindlefaxSpokenLine).filter((l) => l !== "");

// The reaction games, told by the fixed texts of their screens, and what the region says of
// each, once a game.
const brindlefaxGameNotes = {
  racecar: "RaceCar, a reaction game: the car is steered with the arrow keys into the digit of " +
           "the right answer while the road scrolls.",
  bomber: "Bomber, a reaction game: a plane flies over the three answers and Space drops the " +
          "bomb on the right one.",
  submarine: "The submarine game, a reaction game: the answers pass by and Space fires a " +
             "torpedo at the right one.",
};
const brindlefaxLeaveGameNote = "To leave it, press " + brindlefaxMenuKeyWords + ", for the " +
                                "menu, where M, multiple choice, puts the same questions without " +
                                "timing.";
const brindlefaxUntimedNote = "It cannot be played by ear. " + brindlefaxLeaveGameNote +
                              " Keys the game does not use do nothing here.";

// Lines that show a game's screens are over: a prompt of the review, the menu or a report.
const brindlefaxAfterGameTexts = ["Press any key to continue", "Please enter your choice",
                                  "Please press any key to continue:",
                                  "Your current percentage score is:"];

function brindlefaxGameOf(lines, gameBefore) {
  if (lines.some((line) => line.includes("Press a key to fire torpedo:"))) return "submarine";
  if (lines.some((line) => line.includes("Press any key to release bomb")) ||
      lines[0].includes("#:Menu]"))
    return "bomber";
  if (lines.some((line) => line.includes("Press any key to begin.  (Use the arrow keys")))
    return "racecar";
  // The race itself has no text but the road and its banners.
  if (gameBefore === "racecar" &&
      !lines.some((line) => brindlefaxAfterGameTexts.some((text) => line.includes(text))))
    return "racecar";
  return null;
}

// What a game's frames show of a shot that missed, and how it is said.
const brindlefaxMissTexts = [["DUD... try again", "A dud: a wrong answer. Try again."],
                             ["<missed>", "Missed."], ["YOU MISSED", "You missed."]];

// The column of Bomber's plane (its nose, on row 6), or null.
const brindlefaxPlaneRow = 5;
const brindlefaxPlaneNose = 17;
function brindlefaxPlaneColumn(cells) {
  for (let column = 0; column < brindlefaxColumns; ++column)
    if (cells[2 * (brindlefaxPlaneRow * brindlefaxColumns + column)] === brindlefaxPlaneNose) return column + 1;
  return null;
}

// The prompts that start a reaction game's screen: a new one means a new screen of the game.
const brindlefaxGamePrompts = ["Press a key to fire torpedo:", "Press any key to release bomb",
                               "Press any key to begin."];

// The keys a reaction game uses while its screen is up (event.key values); every other key does
// nothing there, so that a key pressed to explore (a digit, Tab, a lone Escape) fires no shot.
function brindlefaxGameUsesKey(game, key) {
  const always = [" ", "Enter", "h", "H", "s", "S", "q", "Q", "#", brindlefaxMenuKeyName];
  if (always.includes(key)) return true;
  return game === "racecar" && ["ArrowLeft", "ArrowRight", "K", "M"].includes(key);
}

// The two sliders: the row of their labels (0-based), the labels' first column (1-based), and
// what the position is a setting of.
const brindlefaxSliders = [
  { first: "Real_Easy", labelColumn: 9, what: "Difficulty",
    labels: ["Real_Easy", "Easy", "Loaf", "Normal", "Hard", "Tough", "Sweat", "Impossible"] },
  { first: "WORMSPEED", labelColumn: 10, what: "Speed",
    labels: ["WORMSPEED", "POKEY", "SLOW", "MEDIUM", "TROT", "SWIFT", "FAST", "LIGHTNING"] },
];
const brindlefaxSliderLabelRow = 9;
const brindlefaxSliderMarkerRow = 11;
const brindlefaxSliderMarker = 24; // the upward arrow
const brindlefaxSliderColumns = [10, 62];

// The slider on a screen, with its marker's position said by name ("Normal, 4 of 8"), or null.
function brindlefaxSliderOf(lines, cells) {
  const slider = brindlefaxSliders.find((s) => lines[brindlefaxSliderLabelRow].trim().startsWith(s.first));
  if (!slider) return null;
  let column = 0;
  for (let c = 0; c < brindlefaxColumns && column === 0; ++c)
    if (cells[2 * (brindlefaxSliderMarkerRow * brindlefaxColumns + c)] === brindlefaxSliderMarker)
      column = c + 1;
  if (column === 0) return null;
  // Each label spans its text and the blanks after it, as drawn on the label row, one after the
  // other ("Easy" is in "Real_Easy" too).
  const row = lines[brindlefaxSliderLabelRow];
  let index = 0;
  let from = slider.labelColumn - 1;
  for (let i = 0; i < slider.labels.length; ++i) {
    const at = row.indexOf(slider.labels[i], from);
    if (at < 0) break;
    if (at + 1 <= column) index = i;
    from = at + slider.labels[i].length;
  }
  const [least, most] = brindlefaxSliderColumns;
  // A start value beyond the scale puts the marker left of it, until the first key.
  const step = column < least ? "left of the scale"
    : `step ${column - least + 1} of ${most - least + 1}` +
      (column === least ? ", the left end" : column >= most ? ", the right end" : "");
  return { what: slider.what, column,
           position: `${slider.labels[index].replace("_", " ")}, ${index + 1} of ` +
                     `${slider.labels.length}, ${step}` };
}

// The screens whose keys need the student to know where they stand.
const brindlefaxVerdicts = ["Very Nice job. You got it right!", "You missed this question."];
const brindlefaxReviewPrompt = "Press any key to continue";
const brindlefaxQuestionPrompt = "Please enter choice 1, 2 or 3";
const brindlefaxAccessCodePrompt = "Please enter the parent/teacher secret access code:";
const brindlefaxResultLines = /^(Your response time was|Your reflex speed was|Weighted average speed)/;

// A verdict screen in the order a listener needs: the verdict with the right answer and the
// praise or miss line, then the hint (which the screen shows first), then the review prompt.
function brindlefaxVerdictWords(spoken) {
  const verdict = spoken.findIndex((l) => brindlefaxVerdicts.some((v) => l.startsWith(v)));
  if (verdict < 0) return null;
  let prompt = spoken.findIndex((l, i) => i > verdict && l.startsWith(brindlefaxReviewPrompt));
  if (prompt < 0) prompt = spoken.length;
  const before = spoken.slice(0, verdict);
  const hint = before.filter((l) => !brindlefaxResultLines.test(l));
  const results = before.filter((l) => brindlefaxResultLines.test(l));
  return [...spoken.slice(verdict, prompt), ...(hint.length ? ["Hint: " + hint.join(" ")] : []),
          ...results, ...spoken.slice(prompt)];
}

// The too-hard screen: the right answer first, then the hint above it, then the prompt.
function brindlefaxTooHardWords(spoken) {
  const at = spoken.findIndex((l) => l === "The correct answer was:");
  if (at < 0 || at + 1 >= spoken.length) return null;
  const hint = spoken.slice(0, at);
  return ["The correct answer was: " + spoken[at + 1],
          ...(hint.length ? ["Hint: " + hint.join(" ")] : []), ...spoken.slice(at + 2)];
}

const brindlefaxChoiceLine = /^[123]: /;

// linesElement gets one child element a row; liveElement is the polite live region. options:
// switches() gives the expanded controls' switches ({ blink, sound, chirp }, each true, false or
// undefined), said with that menu; codeEntry(on) hears when the access code's masked entry starts
// and ends.
function createBrindlefaxScreenText(linesElement, liveElement, { settleMs = 250, soundQuietMs = 150,
                                                                 switches = () => ({}),
                                                                 codeEntry = () => {} } = {}) {
  const rows = [];
  linesElement.textContent = "";
  for (let row = 0; row < brindlefaxRows; ++row) {
    const element = document.createElement("div");
    linesElement.appendChild(element);
    rows.push(element);
  }
  let cells = null; // the console's cells as last drawn
  let dirty = false; // drawn since the last update
  let timer = null;
  let soundUntilMs = -Infinity; // a cue is playing: its screen is not complete
  let toneOn = false;
  let said = []; // the spoken lines of the screen as last announced
  let questionSaid = null; // the question screen last announced, without its choices
  let kindSaid = null;
  let game = null; // the reaction game being played, from its first screen to the menu
  let inCodeEntry = false;
  let keyTaken = false; // a key went to the program since the last update
  let lastWait = null; // why the program last waited
  let changedSinceTest = false; // the screen changed since the program last tested for a key
  let planeColumn = null; // Bomber's plane, as last seen
  let bombsDropped = 0; // keys taken in Bomber's pass now flown
  let lastText = "";
  let screenSaid = ""; // the words last said of a screen
  const listeners = [];

  function say(text) {
    if (text === "") return;
    lastText = text;
    // Each announcement in an element of its own: a screen reader hears it whole, and the same
    // words again are still news (a second question with the same text, a slider's step that
    // stays under one label). Only changed text inside one element would be said as a change.
    const element = document.createElement("p");
    element.textContent = text;
    liveElement.replaceChildren(element);
  }

  function switchWords(spoken) {
    const state = switches();
    const words = { B: state.blink, E: state.sound, C: state.chirp };
    return spoken.map((line) => {
      const on = words[line[0]];
      return line[1] === ":" && on !== undefined ? `${line}, now ${on ? "on" : "off"}` : line;
    });
  }

  // What the screen says now, given what was said before; null: nothing new.
  function words(lines, spoken) {
    const row1 = lines[0].trim();
    if (inCodeEntry) {
      if (kindSaid === "code") return null;
      kindSaid = "code";
      return [row1, "It is not shown or spoken as it is typed."];
    }

    const gameNow = brindlefaxGameOf(lines, game);
    if (gameNow !== null) {
      const first = gameNow !== game;
      game = gameNow;
      const freshPrompt = brindlefaxGamePrompts.some((p) =>
        lines.some((l) => l.includes(p)) && !said.some((l) => l.includes(p)));
      const misses = brindlefaxMissTexts.filter(([text]) =>
        lines.some((l) => l.includes(text)) && !said.some((l) => l.includes(text)));
      kindSaid = "game";
      // Bomber shows no miss: a pass that starts again after a bomb was dropped in it missed.
      const plane = gameNow === "bomber" ? brindlefaxPlaneColumn(cells) : null;
      if (plane !== null && planeColumn !== null && plane > planeColumn + 10 && bombsDropped > 0 &&
          !first && !freshPrompt) {
        misses.push([null, "Missed: the bomb hit no digit."]);
      }
      if (plane !== null && (planeColumn === null || plane > planeColumn + 10 || first || freshPrompt)) {
        bombsDropped = 0;
      }
      planeColumn = plane;
      if (first || freshPrompt) {
        // The question's screen, without the landscape's digits and the sub's and waves' drawing.
        const text = spoken.filter((l) => !/^[0-9 ]+$/.test(l));
        return first ? [brindlefaxGameNotes[gameNow], brindlefaxUntimedNote, ...text] : text;
      }
      return misses.length > 0 ? misses.map(([, words]) => words) : null;
    }
    if (lines[24].startsWith("Please enter your choice")) game = null;

    const slider = brindlefaxSliderOf(lines, cells);
    if (slider) {
      const closing = spoken.filter((l) => !said.includes(l) && /set|SET/.test(l));
      const position = `${slider.what}: ${slider.position}`;
      if (kindSaid !== "slider") {
        kindSaid = "slider";
        return [...spoken.filter((l) => !l.startsWith(brindlefaxSliders[0].first) &&
                                        !l.startsWith(brindlefaxSliders[1].first)), position];
      }
      return closing.length > 0 ? [...closing, position] : [position];
    }

    const verdict = brindlefaxVerdictWords(spoken);
    if (verdict) {
      kindSaid = "verdict";
      return verdict;
    }
    const tooHard = brindlefaxTooHardWords(spoken);
    if (tooHard) {
      kindSaid = "too hard";
      return tooHard;
    }

    if (spoken.includes(brindlefaxQuestionPrompt) && row1.startsWith("[H:hint")) {
      const question = spoken.filter((l) => !brindlefaxChoiceLine.test(l)).join("\n");
      const choices = spoken.filter((l) => brindlefaxChoiceLine.test(l));
      const again = question === questionSaid;
      const redrawn = again && kindSaid === "question";
      questionSaid = question;
      kindSaid = "question";
      if (redrawn) return ["The choices were shuffled:", ...choices];
      if (again) {
        return ["The same question again, its choices shuffled:",
                ...spoken.filter((l) => l !== spoken[0])];
      }
      return spoken;
    }

    if (row1 === "Please choose one of the following:") {
      kindSaid = "controls";
      return switchWords(spoken);
    }

    // Other screens: a screen mostly new is said whole, otherwise only its new lines (a line
    // counts as known while the screen before held it, so a screen that scrolled keeps its
    // lines).
    kindSaid = null;
    const before = new Map();
    for (const line of said) before.set(line, (before.get(line) || 0) + 1);
    const fresh = spoken.filter((line) => {
      const left = before.get(line) || 0;
      if (left === 0) return true;
      before.set(line, left - 1);
      return false;
    });
    if (fresh.length === 0) return null;
    return fresh.length * 2 > spoken.length ? spoken : fresh;
  }

  // The rows for the text twin: as on the screen, with the second key for "#" named where the
  // instructions show the symbol.
  function twinLine(line) {
    return line.trim() === "#" ? `${line}   (the number sign; the ${brindlefaxMenuKeyName} key does the same)`
                               : line;
  }

  // redrawn: a key was taken and the screen drawn again the same (a menu that redraws itself
  // on a key it does not know), which is said too.
  function update(after = "", redrawn = false) {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if ((!dirty && !redrawn) || cells === null) {
      say(after);
      return;
    }
    dirty = false;
    const afterKey = keyTaken;
    keyTaken = false;
    const lines = brindlefaxScreenLines(cells);
    for (let row = 0; row < brindlefaxRows; ++row) {
      const line = twinLine(lines[row]);
      if (rows[row].textContent !== line) rows[row].textContent = line;
    }
    const spoken = brindlefaxSpokenLines(lines);
    let screenWords = words(lines, spoken);
    // The same screen again after a key: its last line, the prompt, says the key was taken.
    if (screenWords === null && redrawn && kindSaid !== "game" && kindSaid !== "code" &&
        spoken.length > 0) {
      screenWords = [spoken[spoken.length - 1]];
    }
    // A screen drawn again the same without a key between (its drawing went on) is said once.
    const screenText = screenWords === null ? "" : screenWords.join("\n");
    if (screenText === screenSaid && !afterKey && !redrawn) screenWords = null;
    if (screenWords !== null) screenSaid = screenText;
    const news = [...(screenWords ?? []), ...(after ? [after] : [])];
    if (news.length > 0) say(news.join("\n"));
    said = spoken;
    for (const listener of listeners) listener(lines);
  }

  // A screen held in a delay is said once no sound cue plays (a chirp's bells, the miss scale):
  // the cue's pauses are not the end of the screen.
  function settle() {
    timer = null;
    const now = performance.now();
    // A screen that is tested for keys is said by the tests (above), once it stands still.
    if (lastWait === "key test") return;
    if (toneOn || now < soundUntilMs) {
      timer = setTimeout(settle, Math.max(soundUntilMs - now, settleMs));
      return;
    }
    update();
  }

  // The access code's masked entry: its prompt alone on the first row, the cursor below it.
  function watchCodeEntry(consoleCells, consoleCursor) {
    const prompt = brindlefaxAccessCodePrompt;
    let match = consoleCursor.row === 2;
    for (let i = 0; i < prompt.length && match; ++i)
      match = consoleCells[2 * i] === prompt.charCodeAt(i);
    if (match !== inCodeEntry) {
      inCodeEntry = match;
      codeEntry(match);
    }
  }

  return {
    // The console's drawn() event: a drawing that changed no character (a blink phase) is not
    // news.
    drawn(consoleCells, consoleCursor = { column: 1, row: 1 }) {
      watchCodeEntry(consoleCells, consoleCursor);
      if (!dirty && cells !== null) {
        let same = true;
        for (let i = 0; i < consoleCells.length && same; i += 2)
          same = consoleCells[i] === cells[i];
        if (same) return;
      }
      cells = consoleCells.slice();
      dirty = true;
      changedSinceTest = true;
      if (timer === null) timer = setTimeout(settle, settleMs);
    },
    // The console's waiting() event: a key read means the screen is complete; so does a key
    // test once the screen stopped changing between two of them (a menu polls for its key,
    // while a title's sparkle draws on between its tests).
    waiting(why) {
      lastWait = why;
      if (why === "key test" && changedSinceTest) {
        changedSinceTest = false;
        return;
      }
      changedSinceTest = false;
      if (why !== "delay") update("", keyTaken && !dirty);
    },
    // The page gave the program a key.
    keyTaken() {
      keyTaken = true;
      if (game === "bomber") ++bombsDropped;
    },
    // The console's sounded() event (a frequency, 0 for silence, -1 for a bell).
    sounded(frequencyHz) {
      toneOn = frequencyHz > 0;
      soundUntilMs = performance.now() + soundQuietMs;
    },
    // A screen the page shows itself (the kept final report, the last screen): read at once.
    // after: words of the page's own said after the screen's.
    show(consoleCells, after = "") {
      if (consoleCells) {
        cells = consoleCells.slice();
        dirty = true;
      }
      update(after);
    },
    // A new run: nothing of the last one's screens is known.
    reset() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      cells = null;
      dirty = false;
      keyTaken = false;
      said = [];
      screenSaid = "";
      questionSaid = null;
      kindSaid = null;
      game = null;
      planeColumn = null;
      bombsDropped = 0;
      inCodeEntry = false;
    },
    // The page's own words, in the same region.
    say,
    // The last words said of the screen, to say again where the student comes back to it.
    lastWords: () => screenSaid || lastText,
    // Whether a key reaches the program on the screen now: in a reaction game only the keys it
    // uses. null when it does; otherwise the words that say why not.
    refusal(key) {
      if (cells === null || game === null) return null;
      const lines = brindlefaxScreenLines(cells);
      const gameNow = brindlefaxGameOf(lines, game);
      if (gameNow === null || brindlefaxGameUsesKey(gameNow, key)) return null;
      return "That key does nothing in the game. " + brindlefaxLeaveGameNote;
    },
    // Whether "#" goes back to the menu on the screen now (the page then sends it for Home).
    menuKeyOnScreen() {
      if (cells === null) return false;
      return brindlefaxScreenLines(cells).some((line) => line.includes("#:"));
    },
    // listener(lines) hears each update, with the rows as text.
    onUpdate(listener) {
      listeners.push(listener);
    },
    stop() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
    lines: () => rows.map((row) => row.textContent),
  };
}
