// The screen as text, for assistive technology: a visually hidden copy of the 25 rows beside the
// canvas, and a polite live region that says what a new screen or a change brings. The canvas
// itself is pixels that a screen reader cannot read.
//
// It works from the cells the page-side console draws, after the drawing has settled, so that a
// key's screen is drawn as fast as before and an idle page does nothing. The reaction games draw
// frame after frame: there the region says once what the game is and how to get the same
// questions without timing, and stays quiet until the game's screens are over.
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

// The reaction games, told by the fixed texts of their screens, and what the region says of
// each.
const brindlefaxGameNotes = {
  racecar: "RaceCar, a reaction game: the car is steered with the arrow keys into the digit of " +
           "the right answer while the road scrolls.",
  bomber: "Bomber, a reaction game: a plane flies over the three answers and a key drops the " +
          "bomb on the right one.",
  submarine: "The submarine game, a reaction game: the answers pass by and a key fires a " +
             "torpedo at the right one.",
};
const brindlefaxUntimedNote = "It cannot be played by ear. Press # for the menu, where M, " +
                              "multiple choice, puts the same questions without timing.";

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

// Lines worth saying: those with a letter or a digit (rows of stars or lines are decoration).
const brindlefaxSpokenLines = (lines) =>
  lines.filter((line) => /[0-9A-Za-z\u00c0-\u024f]/.test(line)).map((line) => line.trim());

// linesElement gets one child element a row; liveElement is the polite live region.
function createBrindlefaxScreenText(linesElement, liveElement, { settleMs = 100,
                                                                 announceEveryMs = 1000 } = {}) {
  const rows = [];
  linesElement.textContent = "";
  for (let row = 0; row < brindlefaxRows; ++row) {
    const element = document.createElement("div");
    linesElement.appendChild(element);
    rows.push(element);
  }
  let cells = null; // the console's cells, read when the drawing has settled
  let timer = null;
  let lastUpdateMs = -Infinity;
  let said = []; // the spoken lines of the screen as last announced
  let game = null;
  const listeners = [];

  function say(text) {
    if (text === "") return;
    // The same words again are still news (a second question with the same text).
    liveElement.textContent = liveElement.textContent === text ? text + " " : text;
  }

  function update() {
    timer = null;
    lastUpdateMs = performance.now();
    const lines = brindlefaxScreenLines(cells);
    for (let row = 0; row < brindlefaxRows; ++row)
      if (rows[row].textContent !== lines[row]) rows[row].textContent = lines[row];

    const spoken = brindlefaxSpokenLines(lines);
    const gameNow = brindlefaxGameOf(lines, game);
    if (gameNow !== null) {
      // Once at the game's start, with what its first screen says (the question and choices).
      if (gameNow !== game)
        say([brindlefaxGameNotes[gameNow], brindlefaxUntimedNote].concat(spoken).join("\n"));
      game = gameNow;
      said = spoken;
    } else {
      game = null;
      // A line counts as known while the screen before held it (a screen that scrolled keeps
      // its lines); a screen mostly new is said whole, otherwise only its new lines.
      const before = new Map();
      for (const line of said) before.set(line, (before.get(line) || 0) + 1);
      const fresh = spoken.filter((line) => {
        const left = before.get(line) || 0;
        if (left === 0) return true;
        before.set(line, left - 1);
        return false;
      });
      if (fresh.length > 0) say((fresh.length * 2 > spoken.length ? spoken : fresh).join("\n"));
      said = spoken;
    }
    for (const listener of listeners) listener(lines);
  }

  function schedule() {
    if (timer !== null) return;
    // The screen settles first; games and sparkles draw on, so their words come at most once a
    // second.
    const wait = Math.max(settleMs, lastUpdateMs + announceEveryMs - performance.now());
    timer = setTimeout(update, wait);
  }

  return {
    // The console's drawn() event.
    drawn(consoleCells) {
      cells = consoleCells;
      schedule();
    },
    // A screen the page shows itself (the kept final report): read at once.
    show(consoleCells) {
      cells = consoleCells;
      if (timer !== null) clearTimeout(timer);
      update();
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
