// The drill by touch, for a phone or a tablet without a keyboard: a strip of keys beside or
// below the screen with the keys the screen on show takes, taps on the screen itself (a choice's
// line answers it, a menu's line chooses it, a game's screen fires, drops or steers), and a field
// that opens the device's own keyboard where the drill asks for a typed line (the access code,
// masked, and a secret word).
//
// Which screen is on show is read from the program's own fixed texts at their places (a prompt
// line, a game's legend on the top row, a menu's title), the text the student sees: the program
// and its screens stay as they are, the keys offered are the ones those lines name, and a screen
// told apart this way cannot disagree with what it shows. Only RaceCar's race has no text of its
// own; it is the screen that follows the race's start screen.
//
// Sections: 1. the keys of a screen (brindlefaxTouchScreen, no page needed); 2. the strip and the
// taps (createBrindlefaxTouch).
"use strict";

// --- 1. The keys of a screen -------------------------------------------------------------------

// A key of the strip: the codes it sends, the cap and caption it shows (which a screen reader
// says as its name), the screen's own line for it, if any (its description), and for a cap that
// is a sign (an arrow) the name said in its place.
function brindlefaxTouchKey(codes, cap, caption, description = "", spokenName = null) {
  return { id: codes.join(",") + ":" + caption, codes, cap, caption, description, spokenName,
           name: spokenName ?? (cap === "" ? caption : cap + " " + caption) };
}

const brindlefaxTouchLetter = (letter, caption, description = "") =>
  brindlefaxTouchKey([letter.charCodeAt(0)], letter, caption, description);
// Space: a key the screen takes as "any key", the least likely to mean anything else.
const brindlefaxTouchAnyKey = (caption, description = "") =>
  brindlefaxTouchKey([32], "", caption, description);
const brindlefaxTouchArrows = {
  left: brindlefaxTouchKey([0, 75], "\u2190", "Left", "", "Left arrow"),
  right: brindlefaxTouchKey([0, 77], "\u2192", "Right", "", "Right arrow"),
};

// What the letters of each menu do, in a word or two (the screen's line for each is its
// description); a letter this table does not know is captioned with its line's first word.
const brindlefaxTouchCaptions = {
  menu: { C: "Colours", H: "Secret word", U: "Teacher", M: "Multiple choice", A: "Submarine",
          B: "Bomber", R: "RaceCar", X: "Exit", E: "Controls", S: "Speed" },
  controls: { B: "Blink", D: "Difficulty", E: "Sound", S: "Speed", C: "Chirp", X: "Back" },
  colours: { W: "White", K: "Changing", B: "Blue", G: "Green", C: "Cyan", R: "Red", M: "Magenta",
             E: "Brown", L: "Light gray", D: "Dark gray", Y: "Yellow", T: "Back\u00adground" },
};

// The legend's keys of a question screen or a game (H, S, Q when the legend offers it, #).
function brindlefaxTouchLegendKeys(withQuestion) {
  return [brindlefaxTouchLetter("H", "Hint"), brindlefaxTouchLetter("S", "Score")]
    .concat(withQuestion ? [brindlefaxTouchLetter("Q", "Question")] : [])
    .concat([brindlefaxTouchKey([35], "#", "Menu", "Back to the main menu")]);
}

// The 25 rows of cells (code, attribute byte pairs) as text, trailing blanks cut: the drill's
// texts are plain ASCII; the characters above it as the page shows them, for the descriptions.
function brindlefaxTouchLines(cells) {
  const lines = [];
  for (let row = 0; row < 25; ++row) {
    let line = "";
    for (let column = 0; column < 80; ++column) {
      const code = cells[2 * (row * 80 + column)];
      line += code >= 32 && code < 127 ? String.fromCharCode(code)
        : code >= 128 ? brindlefaxUpperHalf[code - 128] : " ";
    }
    lines.push(line.trimEnd());
  }
  return lines;
}

// The screen on show, from its rows of text (brindlefaxTouchLines) and the screen before it:
// { name, keys, entry ("code", "word" or null), rowKeys (row index -> key: a tap on that row),
//   tapKey (a tap elsewhere on the screen), steer (a tap steers by its side) }.
function brindlefaxTouchScreen(lines, before = null) {
  const rowOf = (text) => lines.findIndex((line) => line.includes(text));
  const has = (text) => rowOf(text) >= 0;
  const top = lines[0];
  const screen = (name, keys, more = {}) =>
    ({ name, keys, entry: null, rowKeys: new Map(), tapKey: null, steer: false, ...more });
  // Rows "L: text" whose letter is one of keys (from row first to row last): a tap on the row is
  // that key.
  const rowsOf = (keys, pattern = /^([A-Z0-9#]): /, first = 0, last = lines.length - 1) => {
    const map = new Map();
    lines.forEach((line, row) => {
      if (row < first || row > last) return;
      const match = pattern.exec(line);
      const key = match && keys.find((k) => k.cap === match[1]);
      if (key) map.set(row, key);
    });
    return map;
  };

  // What is typed: the teacher's secret word (its prompt stands below the access code's).
  if (has("him for your secret word, which may be changed each run!"))
    return screen("word", [], { entry: "word" });
  if (top === "Please enter the parent/teacher secret access code:")
    return screen("code", [], { entry: "code" });

  if (has("(Press A to see THIS question AGAIN)")) {
    const line = (letter) => lines.find((l) => l.startsWith(`(Press ${letter} `)) ?? "";
    const keys = [brindlefaxTouchLetter("A", "This again", line("A")),
                  brindlefaxTouchLetter("L", "Last", line("L")),
                  brindlefaxTouchLetter("B", "Before last", line("B")),
                  brindlefaxTouchAnyKey("Continue")];
    return screen("review", keys, { rowKeys: rowsOf(keys, /^\(Press ([ALB]) /),
                                    tapKey: keys[3] });
  }
  if (has("Please press any key to continue:") || has("Press any key to continue")) {
    const key = brindlefaxTouchAnyKey("Continue");
    return screen("continue", [key], { tapKey: key });
  }

  const menuPrompt = /^Please enter your choice: \(([^)]*)\)/.exec(lines[24]);
  if (menuPrompt) {
    // The letters the prompt lists, in the order of their lines; U, named inside the line of H,
    // and S, which the menu takes unlisted.
    const listed = menuPrompt[1].match(/[A-Z]/g) ?? [];
    const keys = [];
    const add = (letter, description) => {
      if (keys.some((k) => k.cap === letter)) return;
      const caption = brindlefaxTouchCaptions.menu[letter] ??
                      (description.slice(3).split(" ")[0] || letter);
      keys.push(brindlefaxTouchLetter(letter, caption, description));
    };
    for (const line of lines) {
      const match = /^([A-Z]): /.exec(line);
      if (match && listed.includes(match[1])) add(match[1], line);
      const named = /\{U: ([^}]*)\}/.exec(line);
      if (named) add("U", "U: " + named[1]);
    }
    for (const letter of listed) add(letter, "");
    add("S", "");
    return screen("menu", keys, { rowKeys: rowsOf(keys) });
  }
  if (top === "Please choose one of the following:") {
    const keys = lines.map((line) => /^([A-Z]): (.*)$/.exec(line)).filter(Boolean).map((match) =>
      brindlefaxTouchLetter(match[1], brindlefaxTouchCaptions.controls[match[1]] ??
                            match[2].split(" ")[0], match[0]));
    return screen("controls", keys, { rowKeys: rowsOf(keys) });
  }
  if (top === "Please Choose a display color by first letter:") {
    const keys = [];
    const rowKeys = new Map();
    lines.forEach((line, row) => {
      const match = /^ {2}([A-Z])(\S.*)$/.exec(line);
      if (!match || row < 2) return;
      const key = brindlefaxTouchLetter(match[1], brindlefaxTouchCaptions.colours[match[1]] ??
                                        match[1] + match[2], match[1] + match[2]);
      keys.push(key);
      rowKeys.set(row, key);
    });
    return screen("colours", keys, { rowKeys });
  }
  const slider = lines.find((line) => /LEFT or RIGHT ARROW keys /.test(line));
  if (slider) {
    const instruction = lines.find((line) => line.includes("press ANY other key"))?.trim() ?? "";
    return screen("slider", [{ ...brindlefaxTouchArrows.left, repeat: true },
                             { ...brindlefaxTouchArrows.right, repeat: true },
                             brindlefaxTouchAnyKey("Done", instruction)]);
  }

  const choicePrompt = rowOf("Please enter choice 1, 2 or 3");
  if (top.startsWith("[H:hint S:Score ") && top.includes("#:Exit to Menu]") && choicePrompt >= 0) {
    // The choices follow the prompt (a line of the question may look like one).
    const choice = (digit) =>
      lines.find((line, row) => row > choicePrompt && line.startsWith(digit + ": ")) ?? "";
    const keys = ["1", "2", "3"].map((digit) =>
      brindlefaxTouchKey([digit.charCodeAt(0)], digit, "Answer",
                         choice(digit).slice(3)))
      .concat([brindlefaxTouchKey([13], "\u21b5", "Too hard",
                                  "The answer is shown, and nothing is scored", "Enter Too hard")])
      .concat(brindlefaxTouchLegendKeys(top.includes("Q:question ")));
    return screen("question", keys,
                  { rowKeys: rowsOf(keys.slice(0, 3), /^([123]): /, choicePrompt + 1) });
  }
  if (top.startsWith("Press a key to fire torpedo:")) {
    const fire = brindlefaxTouchAnyKey("Fire", "A torpedo along the submarine's row");
    const keys = [fire].concat(brindlefaxTouchLegendKeys(top.includes("Q:Question ")));
    return screen("submarine", keys, { tapKey: fire });
  }
  // Bomber's legend leaves the top row when a long third choice scrolls the screen.
  const bomberLegend = lines.find((line) => line.startsWith("[H:hint S:Score ") &&
                                            line.includes("#:Menu]"));
  if (bomberLegend !== undefined || has("Press any key to release bomb")) {
    const drop = brindlefaxTouchAnyKey("Drop bomb");
    const withQuestion = Boolean(bomberLegend && bomberLegend.includes("Q:Question "));
    return screen("bomber", [drop].concat(brindlefaxTouchLegendKeys(withQuestion)),
                  { tapKey: drop });
  }
  if (has("Press any key to begin.  (Use the arrow keys to steer)")) {
    const begin = brindlefaxTouchAnyKey("Start", "The race starts");
    const keys = [begin].concat(brindlefaxTouchLegendKeys(has("Q: to see the Question again")));
    // The keys' lines stand above the question.
    const lastKeyLine = rowOf("#: to change the game format");
    return screen("racecar", keys, { rowKeys: rowsOf(keys.slice(1), undefined, 0, lastKeyLine),
                                     tapKey: begin });
  }
  // The race has no text of its own: it is what follows RaceCar's start screen, until one of the
  // screens above (its verdict's review) shows.
  if (before && (before.name === "racecar" || before.name === "race"))
    return screen("race", [brindlefaxTouchArrows.left, brindlefaxTouchAnyKey("Straight"),
                           brindlefaxTouchArrows.right], { steer: true });
  return screen("none", []);
}

// The codes of a typed text, as the keys would give them: code page 437 (characters it lacks are
// left out), at most limit of them.
function brindlefaxTouchTextCodes(text, limit) {
  const codes = [];
  for (const ch of text) {
    const code = ch.charCodeAt(0);
    if (code >= 32 && code < 127) codes.push(code);
    else if (brindlefaxUpperHalf.includes(ch) && ch !== "\u00a0")
      codes.push(128 + brindlefaxUpperHalf.indexOf(ch));
  }
  return codes.slice(0, limit);
}

// --- 2. The strip and the taps -----------------------------------------------------------------

// elements: { section, keys, entry (a form), entryLabel, field, turn, canvas }; calls:
// { send(codes), restart(), layout() } (layout: the strip has come, the page lays out anew).
function createBrindlefaxTouch(elements, calls) {
  const { section, keys: keysElement, entry, entryLabel, field, turn, canvas } = elements;
  const repeatAfterMs = 400; // a held arrow repeats, as a held key does
  const repeatEveryMs = 80;
  const tapMoveCss = 12; // a touch that moves further is a swipe, not a tap
  // What a typed line takes: the access code as the drill's masked entry does, a secret word as
  // its line entry does.
  const entries = {
    code: { label: "Access code", type: "password", limit: 255 },
    word: { label: "Secret word", type: "text", limit: 126 },
  };
  let active = false;
  let screen = null;
  let shown = ""; // what the strip shows now, to leave the page alone while it stays the same
  let ended = null; // once the run has ended: whether it can start again
  let lastInput = "touch"; // "key" once a keyboard is used: the keys stay with the screen
  const buttons = new Map();
  const restartKey = brindlefaxTouchKey([], "", "Start again");

  function buttonFor(key) {
    let button = buttons.get(key.id);
    if (!button) {
      button = document.createElement("button");
      button.type = "button";
      const cap = document.createElement("span");
      cap.className = "cap";
      cap.textContent = key.cap;
      const caption = document.createElement("span");
      caption.className = "caption";
      caption.textContent = key.caption;
      // The space makes the name two words, as shown; a sign's cap is said by its name.
      button.append(cap, " ", caption);
      if (key.spokenName) button.setAttribute("aria-label", key.spokenName);
      listen(button, key);
      buttons.set(key.id, button);
    }
    button.title = key.description;
    return button;
  }

  function press(key) {
    if (key === restartKey) calls.restart();
    else calls.send(key.codes);
  }

  // A tap on a key must not leave the focus there, where the next key of a keyboard would set
  // it off again: the pointer's press is kept from focusing it. A held arrow repeats from the
  // press on; the click that ends such a press has sent its key already.
  function listen(button, key) {
    let repeat = null;
    let pressSent = false;
    const stop = () => {
      if (repeat) clearTimeout(repeat.timer);
      repeat = null;
    };
    const again = (delayMs) => ({ timer: setTimeout(() => {
      press(key);
      repeat = again(repeatEveryMs);
    }, delayMs) });
    button.addEventListener("pointerdown", (event) => {
      event.preventDefault();
      if (!key.repeat) return;
      pressSent = true;
      press(key);
      stop();
      repeat = again(repeatAfterMs);
    });
    button.addEventListener("pointerup", stop);
    button.addEventListener("pointercancel", () => {
      stop();
      pressSent = false;
    });
    // A mouse that leaves with its button down gives no click.
    button.addEventListener("pointerleave", (event) => {
      stop();
      if (event.buttons !== 0) pressSent = false;
    });
    // A keyboard's or a screen reader's click comes without a press, and leaves the focus on
    // the key: it goes back to the screen, or the next Enter or space would set the key off again
    // (and a key the next screen drops would leave it nowhere, where a screen reader takes the
    // keys for itself).
    button.addEventListener("click", () => {
      if (pressSent) {
        pressSent = false;
        return;
      }
      // First the focus, then the key: a screen reader says the screen it comes to after the
      // focus's move, which would cut it short.
      if (document.activeElement === button) canvas.focus({ preventScroll: true });
      press(key);
    });
  }

  function showKeys(list) {
    const wanted = list.map(buttonFor);
    for (const child of Array.from(keysElement.children))
      if (!wanted.includes(child)) child.remove();
    wanted.forEach((button, i) => {
      const there = keysElement.children[i] ?? null;
      if (there !== button) keysElement.insertBefore(button, there);
    });
  }

  function showEntry(kind) {
    const wanted = kind ? entries[kind] : null;
    if (!wanted) {
      if (!entry.hidden) {
        entry.hidden = true;
        field.value = "";
      }
      return;
    }
    const opened = entry.hidden || field.type !== wanted.type;
    entry.hidden = false;
    entryLabel.textContent = wanted.label;
    field.type = wanted.type;
    field.maxLength = wanted.limit;
    // The device's keyboard comes up for the field at once after a tap, not for a keyboard's key.
    if (opened && lastInput === "touch") field.focus();
  }

  function update() {
    if (!active) return;
    const list = ended !== null ? (ended ? [restartKey] : []) : screen ? screen.keys : [];
    const entryKind = ended === null && screen ? screen.entry : null;
    const now = JSON.stringify([list.map((k) => [k.id, k.description]), entryKind]);
    if (now === shown) return;
    shown = now;
    showKeys(list);
    showEntry(entryKind);
  }

  entry.addEventListener("submit", (event) => {
    event.preventDefault();
    const kind = screen && screen.entry;
    if (!kind) return;
    calls.send(brindlefaxTouchTextCodes(field.value, entries[kind].limit).concat([13]));
    field.value = "";
  });

  function enable() {
    if (active) return;
    active = true;
    section.hidden = false;
    shown = "";
    update();
    calls.layout();
  }

  // Taps on the screen: a touch that comes up near where it went down.
  let down = null;
  canvas.addEventListener("pointerdown", (event) => {
    if (event.pointerType !== "touch" && event.pointerType !== "pen") return;
    down = { id: event.pointerId, x: event.clientX, y: event.clientY };
  });
  canvas.addEventListener("pointerup", (event) => {
    const start = down;
    down = null;
    if (!start || start.id !== event.pointerId || !active || !screen || ended !== null) return;
    if (Math.hypot(event.clientX - start.x, event.clientY - start.y) > tapMoveCss) return;
    const box = canvas.getBoundingClientRect();
    const across = (event.clientX - box.left) / box.width;
    const row = Math.floor((event.clientY - box.top) / box.height * 25);
    if (across < 0 || across >= 1 || row < 0 || row >= 25) return;
    const key = screen.rowKeys.get(row) ??
      (screen.steer ? (across < 0.5 ? brindlefaxTouchArrows.left : brindlefaxTouchArrows.right)
                    : screen.tapKey);
    if (key) press(key);
  });
  canvas.addEventListener("pointercancel", () => { down = null; });

  // A touch anywhere makes the page a touch page; a keyboard's key keeps the keys with the screen.
  document.addEventListener("pointerdown", (event) => {
    if (event.pointerType === "touch" || event.pointerType === "pen") {
      lastInput = "touch";
      enable();
    }
  }, { capture: true, passive: true });
  document.addEventListener("keydown", (event) => {
    // The device's own keyboard types into the field; other keys come from a keyboard.
    if (event.target !== field) lastInput = "key";
  }, { capture: true, passive: true });
  // A touch screen first of all is a touch page from the start (the page lays it out then).
  if (window.matchMedia && window.matchMedia("(pointer: coarse)").matches) {
    active = true;
    section.hidden = false;
  }

  return {
    active: () => active,
    // Whether a typed line goes into the strip's field (the device's own keyboard), not keys.
    typesInField: () => active && lastInput === "touch",
    // The console's drawn() event: the keys follow the screen.
    drawn(cells) {
      if (!active || ended !== null) return;
      screen = brindlefaxTouchScreen(brindlefaxTouchLines(cells), screen);
      update();
    },
    // A new run: no keys until its first screen.
    started() {
      ended = null;
      screen = null;
      update();
    },
    // The run has ended; canRestart: the page offers to start it again.
    ended(canRestart) {
      ended = Boolean(canRestart);
      update();
    },
    // The strip beside the screen or below it, and the line that asks to turn the device.
    layout({ beside, turnNote }) {
      document.body.classList.toggle("keys-beside", beside);
      turn.hidden = !turnNote;
    },
  };
}
