// The page side of the browser console backend (console/web_console.cpp): draws the 80x25 cell
// model on a canvas with the code page 437 bitmap font, turns the browser's key events into the PC
// key codes the terminal backend delivers, wakes the suspended program when a key arrives or its
// wait is over, and plays the tone timeline through Web Audio.
//
// One console serves one run of the program; a restart makes a new one and kills the old.
"use strict";

const brindlefaxColumns = 80;
const brindlefaxRows = 25;
const brindlefaxCellWidth = 8;
const brindlefaxCellHeight = 16;

// The 16 PC text colours.
const brindlefaxPalette = [
  "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
  "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
];

// Extended keys: the scan code that follows the 0, as the terminal backend delivers them. The
// drill gives no function key a meaning of its own, so F5 (reload), F11 (full screen) and F12
// (developer tools) stay the browser's.
const brindlefaxScanCodes = {
  ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79, PageUp: 73,
  PageDown: 81, Insert: 82, Delete: 83, F1: 59, F2: 60, F3: 61, F4: 62, F6: 64, F7: 65, F8: 66,
  F9: 67, F10: 68,
};
const brindlefaxPlainKeys = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };
// Code page 437 codes 128..255 in Unicode: a typed letter such as "\u00e9" becomes its code (130),
// as the terminal backend decodes it.
const brindlefaxUpperHalf =
  "\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5" +
  "\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192" +
  "\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb" +
  "\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510" +
  "\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567" +
  "\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580" +
  "\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229" +
  "\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0";

// The key codes of a keydown event, or null for a key the program never sees (modifiers alone,
// browser shortcuts with Ctrl, Alt or Meta).
function brindlefaxKeyCodes(event) {
  // AltGr (reported as Ctrl and Alt on some systems) types characters such as "@" and "{".
  const altGraph = typeof event.getModifierState === "function" && event.getModifierState("AltGraph");
  if (!altGraph && (event.altKey || event.metaKey)) return null;
  if (!altGraph && event.ctrlKey) {
    // Ctrl and a letter gives its control code, as on the terminal; the rest stay the browser's.
    if (event.key.length === 1 && /[a-z]/i.test(event.key) && !/[crtwnlqv]/i.test(event.key))
      return [event.key.toUpperCase().charCodeAt(0) - 64];
    return null;
  }
  if (event.key in brindlefaxScanCodes) return [0, brindlefaxScanCodes[event.key]];
  if (event.key in brindlefaxPlainKeys) return [brindlefaxPlainKeys[event.key]];
  if (event.key.length === 1) {
    const code = event.key.charCodeAt(0);
    if (code >= 32 && code < 127) return [code];
    const upper = brindlefaxUpperHalf.indexOf(event.key);
    if (upper >= 0 && code !== 0xa0) return [128 + upper];
  }
  return null;
}

// The font's 256 glyphs as bit rows: 16 bytes a glyph, top row first, leftmost pixel the top bit.
function brindlefaxFontBits(fontBase64) {
  return Uint8Array.from(atob(fontBase64), (ch) => ch.charCodeAt(0));
}

// The smallest cell drawn for its own size: one font column and two font rows fewer than the
// font, which leaves out only the emptiest ones (the right column and the top and bottom rows are
// blank in nearly every letter). A smaller cell shows the font's own size scaled down.
const brindlefaxLeastCellWidth = 7;
const brindlefaxLeastCellHeight = 14;

// Which font pixel each device pixel of a cell shows, along one axis: a cell of size pixels, a
// font of fontSize, ink[i] the ink of font pixel i across the printable glyphs. A cell at least
// as large repeats each font pixel over a whole block of device pixels (the nearest font pixel of
// each); a smaller one keeps the font pixels with the most ink, in their order, so that no stroke
// of a letter is lost.
function brindlefaxFontSampling(size, fontSize, ink) {
  if (size >= fontSize) return Array.from({ length: size }, (_, i) => Math.floor(i * fontSize / size));
  return Array.from({ length: fontSize }, (_, i) => i).sort((a, b) => ink[b] - ink[a] || a - b).slice(0, size).sort((a, b) => a - b);
}

// The ink of each font row and column over the printable glyphs "!" to "~".
function brindlefaxFontInk(bits) {
  const rows = new Array(brindlefaxCellHeight).fill(0);
  const columns = new Array(brindlefaxCellWidth).fill(0);
  for (let glyph = 33; glyph < 127; ++glyph)
    for (let y = 0; y < brindlefaxCellHeight; ++y)
      for (let x = 0; x < brindlefaxCellWidth; ++x)
        if ((bits[glyph * brindlefaxCellHeight + y] & (0x80 >> x)) !== 0) {
          ++rows[y];
          ++columns[x];
        }
  return { rows, columns };
}

// A glyph sheet for one foreground colour: 256 glyphs side by side, each drawn for a cell of
// cellWidth x cellHeight device pixels, transparent around the ink. Each font pixel becomes a
// whole block of device pixels (brindlefaxFontSampling), so that glyphs stay crisp at any cell
// size and the lines of box glyphs, which reach the cell's edges, still meet their neighbours'.
function brindlefaxGlyphSheet(bits, colour, cellWidth, cellHeight) {
  const sheet = document.createElement("canvas");
  sheet.width = 256 * cellWidth;
  sheet.height = cellHeight;
  const context = sheet.getContext("2d");
  const image = context.createImageData(sheet.width, sheet.height);
  const rgb = parseInt(brindlefaxPalette[colour].slice(1), 16);
  const ink = brindlefaxFontInk(bits);
  const fontX = brindlefaxFontSampling(cellWidth, brindlefaxCellWidth, ink.columns)
    .map((x) => 0x80 >> x);
  const fontY = brindlefaxFontSampling(cellHeight, brindlefaxCellHeight, ink.rows);
  for (let glyph = 0; glyph < 256; ++glyph) {
    for (let y = 0; y < cellHeight; ++y) {
      const row = bits[glyph * brindlefaxCellHeight + fontY[y]];
      if (row === 0) continue;
      for (let x = 0; x < cellWidth; ++x) {
        if ((row & fontX[x]) === 0) continue;
        const at = (y * sheet.width + glyph * cellWidth + x) * 4;
        image.data[at] = rgb >> 16;
        image.data[at + 1] = (rgb >> 8) & 0xff;
        image.data[at + 2] = rgb & 0xff;
        image.data[at + 3] = 255;
      }
    }
  }
  context.putImageData(image, 0, 0);
  return sheet;
}

// The tone speaker on Web Audio: the program's timestamped tone changes and bells, each heard
// latency after its program time, as the SDL2 backend does. One square-wave oscillator carries
// the tone; a bell is a short beep of its own. The audio context starts on the first key (browsers
// allow sound only after a gesture) and sleeps after a while of silence, so an idle page costs
// nothing. createContext makes the audio context (a test passes an OfflineAudioContext).
function brindlefaxSpeaker(createContext = null) {
  const latencySeconds = 0.03;
  const rampSeconds = 0.001;
  const level = 0.25; // a quarter of full scale, as the SDL2 output
  const highestHz = 20000;
  const bellHz = 800;
  const bellSeconds = 0.03;
  const sleepAfterMs = 2000;
  const minStepSamples = 4;
  let context = null;
  let oscillator = null;
  let gain = null;
  let offsetSeconds = null; // audio time = program time / 1000 + offset
  let lastEventSeconds = 0;
  let sleepTimer = null;
  let sounding = false;
  let unavailable = false;
  const heard = { tones: 0, silences: 0, bells: 0 }; // what was scheduled, for the page's tests

  function start() {
    if (context || unavailable) return;
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType && !createContext) {
      unavailable = true;
      return;
    }
    try {
      context = createContext ? createContext() : new AudioContextType();
      oscillator = context.createOscillator();
      oscillator.type = "square";
      gain = context.createGain();
      gain.gain.value = 0;
      oscillator.connect(gain).connect(context.destination);
      oscillator.start();
    } catch (error) {
      context = null;
      unavailable = true;
    }
  }

  // The audio time of program time atMs, kept in step: an event that would fall before what the
  // device is playing now moves the mapping on (the page clock and the audio clock drift apart,
  // and the context may have slept). Events stay in order and a few samples apart, so that many
  // changes within one millisecond (the rising sweep) each still sound.
  function audioTime(atMs) {
    const earliest = context.currentTime + latencySeconds;
    if (offsetSeconds === null || atMs / 1000 + offsetSeconds < context.currentTime)
      offsetSeconds = earliest - atMs / 1000;
    const at = Math.max(atMs / 1000 + offsetSeconds, lastEventSeconds + minStepSamples / context.sampleRate);
    lastEventSeconds = at;
    return at;
  }

  function wake() {
    if (sleepTimer !== null) clearTimeout(sleepTimer);
    sleepTimer = null;
    if (context.state === "suspended") context.resume().catch(() => {});
  }

  function sleepWhenSilent() {
    if (sleepTimer !== null) clearTimeout(sleepTimer);
    sleepTimer = setTimeout(() => {
      sleepTimer = null;
      if (!sounding && context.state === "running") context.suspend().catch(() => {});
    }, sleepAfterMs);
  }

  return {
    start,
    available() {
      return !unavailable;
    },
    tone(frequencyHz, atMs) {
      if (!context) return;
      wake();
      const at = audioTime(atMs);
      const on = frequencyHz > 0 && frequencyHz <= highestHz;
      if (on) oscillator.frequency.setValueAtTime(frequencyHz, at);
      // Only a start or a stop moves the level, with a short fade so that it does not click.
      if (on !== sounding) {
        gain.gain.setValueAtTime(on ? 0 : level, at);
        gain.gain.linearRampToValueAtTime(on ? level : 0, at + rampSeconds);
      }
      sounding = on;
      ++heard[on ? "tones" : "silences"];
      if (!on) sleepWhenSilent();
    },
    bell(atMs) {
      if (!context) return;
      wake();
      const at = audioTime(atMs);
      const beep = context.createOscillator();
      const beepGain = context.createGain();
      beep.type = "square";
      beep.frequency.value = bellHz;
      beepGain.gain.setValueAtTime(0, at);
      beepGain.gain.linearRampToValueAtTime(level, at + rampSeconds);
      beepGain.gain.setValueAtTime(level, at + bellSeconds - rampSeconds);
      beepGain.gain.linearRampToValueAtTime(0, at + bellSeconds);
      beep.connect(beepGain).connect(context.destination);
      beep.start(at);
      beep.stop(at + bellSeconds);
      ++heard.bells;
      if (!sounding) sleepWhenSilent();
    },
    record() {
      return { ...heard, context: context ? context.state : unavailable ? "unavailable" : "none" };
    },
    stop() {
      if (sleepTimer !== null) clearTimeout(sleepTimer);
      if (context) context.close().catch(() => {});
      context = null;
    },
  };
}

// Why the program waits (console/web_console.cpp): a delay, a key read, a key test.
const brindlefaxWaitReasons = ["delay", "key read", "key test"];

// A console for one run. canvas: where the screen goes; events: { closed(message),
// drawn(cells, cursor), blinkSteady(), waiting(why, timeoutMs), sounded() } (drawn, if given,
// hears of each drawing with the cells, which it must not change, and the cursor; blinkSteady,
// if given, says whether blinking text is to be shown steadily now; waiting, if given, hears why
// and how long the program waits each time it waits, one of brindlefaxWaitReasons; sounded, if
// given, hears of each tone change and bell).
function createBrindlefaxConsole(canvas, fontBase64, events) {
  const context = canvas.getContext("2d", { alpha: false });
  const bits = brindlefaxFontBits(fontBase64);
  let cellWidth = brindlefaxCellWidth; // device pixels
  let cellHeight = brindlefaxCellHeight;
  let sheets = []; // by foreground colour, each made when first needed
  canvas.width = brindlefaxColumns * cellWidth;
  canvas.height = brindlefaxRows * cellHeight;
  const cells = new Uint8Array(brindlefaxColumns * brindlefaxRows * 2); // as last drawn
  const shown = new Uint32Array(brindlefaxColumns * brindlefaxRows); // what the canvas shows
  shown.fill(0xffffffff);
  const keys = [];
  const speaker = brindlefaxSpeaker();
  let cursor = { column: 1, row: 1 };
  let waiting = null; // { wakeUp, timer } while the program sleeps
  let killed = false;
  let drawCount = 0;
  let lastBlinkVisible = true;

  function sheet(colour) {
    if (!sheets[colour]) sheets[colour] = brindlefaxGlyphSheet(bits, colour, cellWidth, cellHeight);
    return sheets[colour];
  }

  function drawCell(index, code, attribute, blinkVisible, withCursor) {
    const x = (index % brindlefaxColumns) * cellWidth;
    const y = Math.floor(index / brindlefaxColumns) * cellHeight;
    const foreground = attribute & 0x0f;
    context.fillStyle = brindlefaxPalette[(attribute >> 4) & 0x07];
    context.fillRect(x, y, cellWidth, cellHeight);
    const hidden = (attribute & 0x80) !== 0 && !blinkVisible;
    if (!hidden)
      context.drawImage(sheet(foreground), code * cellWidth, 0, cellWidth, cellHeight, x, y,
                        cellWidth, cellHeight);
    if (withCursor) {
      // Two rows of the font's sixteen, at least one device pixel.
      const cursorHeight = Math.max(1, Math.round(cellHeight / 8));
      context.fillStyle = brindlefaxPalette[foreground];
      context.fillRect(x, y + cellHeight - cursorHeight, cellWidth, cursorHeight);
    }
  }

  // Draws every cell of the model that looks different from what the canvas shows.
  function drawModel(model, blinkVisible) {
    for (let i = 0; i < brindlefaxColumns * brindlefaxRows; ++i) {
      const code = model[2 * i];
      const attribute = model[2 * i + 1];
      cells[2 * i] = code;
      cells[2 * i + 1] = attribute;
      // What the cell looks like: its code, attribute, and whether its blink hides it now.
      const hidden = (attribute & 0x80) !== 0 && !blinkVisible ? 1 : 0;
      const look = code | (attribute << 8) | (hidden << 16);
      if (shown[i] === look) continue;
      shown[i] = look;
      drawCell(i, code, attribute, blinkVisible, false);
    }
    lastBlinkVisible = blinkVisible;
  }

  function drawCursor(column, row) {
    cursor = { column, row };
    if (column < 1 || row < 1) return;
    const i = (row - 1) * brindlefaxColumns + (column - 1);
    shown[i] = 0xffffffff; // redrawn without it when the cursor moves on
    drawCell(i, cells[2 * i], cells[2 * i + 1], lastBlinkVisible, true);
  }

  function wakeProgram() {
    if (!waiting) return;
    const { wakeUp, timer } = waiting;
    waiting = null;
    if (timer !== null) clearTimeout(timer);
    wakeUp();
  }

  // Key codes for the program, from a key event or from the page's own keys (the touch keys, a
  // typed access code): they wake the program and let the page sound.
  function sendKeys(codes) {
    if (killed || codes.length === 0) return false;
    speaker.start();
    keys.push(...codes);
    wakeProgram();
    return true;
  }

  return {
    // Called by the backend: draws what changed. A blinking cell is redrawn when its phase turns.
    // Cursor column and row 0: no cursor (the program has ended).
    draw(model, cursorColumn, cursorRow, blinkVisible) {
      if (killed) return;
      ++drawCount;
      if (events.blinkSteady && events.blinkSteady()) blinkVisible = true;
      drawModel(model, blinkVisible);
      drawCursor(cursorColumn, cursorRow);
      if (events.drawn) events.drawn(cells, cursor);
    },
    takeKey() {
      return keys.length > 0 ? keys.shift() : -1;
    },
    keyWaiting() {
      return keys.length > 0;
    },
    // The program sleeps until a key comes or timeoutMs passes (-1: until a key).
    waitForEvent(timeoutMs, wakeUp, why = 0) {
      if (killed) return; // a killed run never wakes again
      if (events.waiting) events.waiting(brindlefaxWaitReasons[why] ?? "delay", timeoutMs);
      const timer = timeoutMs >= 0 ? setTimeout(wakeProgram, timeoutMs) : null;
      waiting = { wakeUp, timer };
      if (keys.length > 0) wakeProgram();
    },
    tone(frequencyHz, atMs) {
      if (killed) return;
      speaker.tone(frequencyHz, atMs);
      if (events.sounded) events.sounded(frequencyHz);
    },
    bell(atMs) {
      if (killed) return;
      speaker.bell(atMs);
      if (events.sounded) events.sounded(-1);
    },
    closed(message) {
      if (!killed) events.closed(message);
    },

    // Called by the page.
    // The size of a cell in device pixels: the canvas gets 80 x 25 of them and is drawn anew.
    setCellSize(width, height) {
      if (width === cellWidth && height === cellHeight) return;
      cellWidth = width;
      cellHeight = height;
      sheets = [];
      canvas.width = brindlefaxColumns * cellWidth;
      canvas.height = brindlefaxRows * cellHeight;
      shown.fill(0xffffffff);
      drawModel(cells.slice(), lastBlinkVisible);
      drawCursor(cursor.column, cursor.row);
    },
    // Shows a screen kept earlier (cells as drawn() gave them), without a cursor, once the
    // program has ended.
    showCells(kept) {
      drawModel(kept, true);
      drawCursor(0, 0);
      ++drawCount;
    },
    keyDown(event) {
      const codes = brindlefaxKeyCodes(event);
      return codes !== null && sendKeys(codes);
    },
    sendKeys,
    audioAvailable() {
      return speaker.available();
    },
    // A click on the page's sound control lets the page sound, as a key does.
    startSound() {
      if (!killed) speaker.start();
    },
    sound() {
      return speaker.record();
    },
    kill() {
      killed = true;
      if (waiting && waiting.timer !== null) clearTimeout(waiting.timer);
      waiting = null;
      speaker.stop();
    },
    // The screen as last drawn: 25 rows of text (each code as the character of that number) and
    // their attribute bytes.
    screen() {
      const text = [];
      const attributes = [];
      for (let row = 0; row < brindlefaxRows; ++row) {
        let line = "";
        const rowAttributes = [];
        for (let column = 0; column < brindlefaxColumns; ++column) {
          const i = row * brindlefaxColumns + column;
          line += String.fromCharCode(cells[2 * i]);
          rowAttributes.push(cells[2 * i + 1]);
        }
        text.push(line);
        attributes.push(rowAttributes);
      }
      return { text, attributes, cursor: { ...cursor }, draws: drawCount,
               cell: { width: cellWidth, height: cellHeight } };
    },
  };
}
