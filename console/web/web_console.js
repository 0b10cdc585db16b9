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

// Extended keys: the scan code that follows the 0, as the terminal backend delivers them.
const brindlefaxScanCodes = {
  ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, Home: 71, End: 79, PageUp: 73,
  PageDown: 81, Insert: 82, Delete: 83, F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65,
  F8: 66, F9: 67, F10: 68, F11: 133, F12: 134,
};
const brindlefaxPlainKeys = { Enter: 13, Backspace: 8, Tab: 9, Escape: 27 };

// The key codes of a keydown event, or null for a key the program never sees (modifiers alone,
// browser shortcuts with Ctrl, Alt or Meta).
function brindlefaxKeyCodes(event) {
  if (event.altKey || event.metaKey) return null;
  if (event.ctrlKey) {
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
  }
  return null;
}

// Glyph sheets, one per foreground colour: 256 glyphs side by side, transparent around the ink.
function brindlefaxGlyphSheets(fontBase64) {
  const bits = Uint8Array.from(atob(fontBase64), (ch) => ch.charCodeAt(0));
  const sheets = [];
  for (let colour = 0; colour < 16; ++colour) {
    const sheet = document.createElement("canvas");
    sheet.width = 256 * brindlefaxCellWidth;
    sheet.height = brindlefaxCellHeight;
    const context = sheet.getContext("2d");
    const image = context.createImageData(sheet.width, sheet.height);
    const rgb = parseInt(brindlefaxPalette[colour].slice(1), 16);
    for (let glyph = 0; glyph < 256; ++glyph) {
      for (let y = 0; y < brindlefaxCellHeight; ++y) {
        const row = bits[glyph * brindlefaxCellHeight + y];
        for (let x = 0; x < brindlefaxCellWidth; ++x) {
          if ((row & (0x80 >> x)) === 0) continue;
          const at = (y * sheet.width + glyph * brindlefaxCellWidth + x) * 4;
          image.data[at] = rgb >> 16;
          image.data[at + 1] = (rgb >> 8) & 0xff;
          image.data[at + 2] = rgb & 0xff;
          image.data[at + 3] = 255;
        }
      }
    }
    context.putImageData(image, 0, 0);
    sheets.push(sheet);
  }
  return sheets;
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

// A console for one run. canvas: where the screen goes; events: { closed(message) }.
function createBrindlefaxConsole(canvas, fontBase64, events) {
  const context = canvas.getContext("2d", { alpha: false });
  canvas.width = brindlefaxColumns * brindlefaxCellWidth;
  canvas.height = brindlefaxRows * brindlefaxCellHeight;
  const sheets = brindlefaxGlyphSheets(fontBase64);
  const cells = new Uint8Array(brindlefaxColumns * brindlefaxRows * 2); // as last drawn
  const shown = new Uint32Array(brindlefaxColumns * brindlefaxRows); // what the canvas shows
  shown.fill(0xffffffff);
  const keys = [];
  const speaker = brindlefaxSpeaker();
  let cursor = { column: 1, row: 1 };
  let waiting = null; // { wakeUp, timer } while the program sleeps
  let killed = false;
  let drawCount = 0;

  function drawCell(index, code, attribute, blinkVisible, withCursor) {
    const x = (index % brindlefaxColumns) * brindlefaxCellWidth;
    const y = Math.floor(index / brindlefaxColumns) * brindlefaxCellHeight;
    const foreground = attribute & 0x0f;
    context.fillStyle = brindlefaxPalette[(attribute >> 4) & 0x07];
    context.fillRect(x, y, brindlefaxCellWidth, brindlefaxCellHeight);
    const hidden = (attribute & 0x80) !== 0 && !blinkVisible;
    if (!hidden)
      context.drawImage(sheets[foreground], code * brindlefaxCellWidth, 0, brindlefaxCellWidth,
                        brindlefaxCellHeight, x, y, brindlefaxCellWidth, brindlefaxCellHeight);
    if (withCursor) {
      context.fillStyle = brindlefaxPalette[foreground];
      context.fillRect(x, y + brindlefaxCellHeight - 2, brindlefaxCellWidth, 2);
    }
  }

  function wakeProgram() {
    if (!waiting) return;
    const { wakeUp, timer } = waiting;
    waiting = null;
    if (timer !== null) clearTimeout(timer);
    wakeUp();
  }

  return {
    // Called by the backend: draws what changed. A blinking cell is redrawn when its phase turns.
    draw(model, cursorColumn, cursorRow, blinkVisible) {
      if (killed) return;
      ++drawCount;
      const oldCursor = (cursor.row - 1) * brindlefaxColumns + (cursor.column - 1);
      const newCursor = (cursorRow - 1) * brindlefaxColumns + (cursorColumn - 1);
      cursor = { column: cursorColumn, row: cursorRow };
      for (let i = 0; i < brindlefaxColumns * brindlefaxRows; ++i) {
        const code = model[2 * i];
        const attribute = model[2 * i + 1];
        cells[2 * i] = code;
        cells[2 * i + 1] = attribute;
        // What the cell looks like: its code, attribute, and whether its blink hides it now.
        const hidden = (attribute & 0x80) !== 0 && !blinkVisible ? 1 : 0;
        const look = code | (attribute << 8) | (hidden << 16);
        if (shown[i] === look && i !== oldCursor && i !== newCursor) continue;
        shown[i] = look;
        drawCell(i, code, attribute, blinkVisible, i === newCursor);
      }
    },
    takeKey() {
      return keys.length > 0 ? keys.shift() : -1;
    },
    keyWaiting() {
      return keys.length > 0;
    },
    // The program sleeps until a key comes or timeoutMs passes (-1: until a key).
    waitForEvent(timeoutMs, wakeUp) {
      if (killed) return; // a killed run never wakes again
      const timer = timeoutMs >= 0 ? setTimeout(wakeProgram, timeoutMs) : null;
      waiting = { wakeUp, timer };
      if (keys.length > 0) wakeProgram();
    },
    tone(frequencyHz, atMs) {
      if (!killed) speaker.tone(frequencyHz, atMs);
    },
    bell(atMs) {
      if (!killed) speaker.bell(atMs);
    },
    closed(message) {
      if (!killed) events.closed(message);
    },

    // Called by the page.
    keyDown(event) {
      const codes = brindlefaxKeyCodes(event);
      if (codes === null || killed) return false;
      speaker.start();
      keys.push(...codes);
      wakeProgram();
      return true;
    },
    audioAvailable() {
      return speaker.available();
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
      return { text, attributes, cursor: { ...cursor }, draws: drawCount };
    },
  };
}
