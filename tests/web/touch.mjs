// The browser edition on a phone or a tablet, in headless chromium with touch emulated (mobile
// metrics, a device pixel ratio, one-finger taps through the DevTools protocol): the drill taken
// by touch alone with no key event at all, the keys each screen offers (their size, labels and
// place in the accessibility tree), the typed lines on the device's own keyboard, the games'
// firing and steering, the layout of a phone held either way with the question read back from a
// screenshot's pixels, the page offline and on a home screen, a new build replacing the kept one,
// the SCORM package without a service worker, and a keyboard that still works as before.
//   node --test tests/web/touch.mjs     environment: BRINDLEFAX_WEB_DIR (the page, default
//   build-web), BRINDLEFAX_WEB_ARTIFACTS (where the screenshots go)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, appendFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync,
         writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "./browser.mjs";
import { drillScreen } from "./drill_screen.mjs";
import { decodePng } from "./png.mjs";
import { simpleSource } from "./question_source.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const pageDir = resolve(process.env.BRINDLEFAX_WEB_DIR || join(root, "build-web"));
const artifacts = resolve(process.env.BRINDLEFAX_WEB_ARTIFACTS || join(pageDir, "test-artifacts"));
const timeoutMs = 20000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let server;
let browser;

before(async () => {
  server = await serve(pageDir);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const { screenText, waitForText } = drillScreen("window.brindlefax", timeoutMs);

// A phone or tablet: width x height CSS pixels at a device pixel ratio, touch emulated. The page
// counts every key event it gets (there must be none by touch).
async function openTouchPage({ width = 740, height = 360, ratio = 3, url = server.url } = {}) {
  const page = await browser.newPage();
  await page.call("Page.bringToFront");
  await page.call("Emulation.setDeviceMetricsOverride",
                  { width, height, deviceScaleFactor: ratio, mobile: true });
  await page.call("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  await page.call("Page.addScriptToEvaluateOnNewDocument", { source:
    "window.keyEvents = 0; window.addEventListener('keydown', () => { ++window.keyEvents; }, true);" });
  await page.goto(url);
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                     "the first drawing");
  return page;
}

// A folder of questions given to the folder button, as a teacher's pick (no key involved).
async function openFolder(page, files) {
  await page.evaluate(`(() => {
    const transfer = new DataTransfer();
    for (const [name, text] of ${JSON.stringify(Object.entries(files))})
      transfer.items.add(new File([text], name));
    const input = document.getElementById("folder");
    input.files = transfer.files;
    input.dispatchEvent(new Event("change"));
  })()`);
  await page.waitFor(`window.brindlefax.state().status.includes("folder")`, timeoutMs, "the new run");
}

// A key's name, as a screen reader says it: its label where it has one, else its text.
const nameOf = `(b) => (b.getAttribute("aria-label") ?? b.textContent).trim()`;

// The keys the strip offers now: each one's name, caption and box.
const offeredKeys = (page) => page.evaluate(`Array.from(document.querySelectorAll("#touch-keys button"))
  .filter((b) => b.getClientRects().length > 0).map((b) => {
    const r = b.getBoundingClientRect();
    const caption = b.querySelector(".caption");
    return { name: (${nameOf})(b), caption: caption.textContent,
             clipped: caption.scrollWidth > caption.clientWidth + 1 || b.scrollHeight > b.clientHeight + 1,
             box: { left: r.left, top: r.top, width: r.width, height: r.height } };
  })`);

async function waitForKeys(page, names, what = JSON.stringify(names)) {
  return page.waitFor(`(() => {
    const names = Array.from(document.querySelectorAll("#touch-keys button"))
      .filter((b) => b.getClientRects().length > 0).map(${nameOf});
    return JSON.stringify(names) === ${JSON.stringify(JSON.stringify(names))} && names;
  })()`, timeoutMs, "the keys " + what);
}

const centre = (box) => ({ x: box.left + box.width / 2, y: box.top + box.height / 2 });

// Taps the key with this name once it is offered: the strip's first, then the page's controls
// (scrolled into sight, as a finger would).
async function tapKey(page, name) {
  const box = await page.waitFor(`(() => {
    const b = Array.from(document.querySelectorAll("#touch button, #panel button"))
      .find((b) => (${nameOf})(b) === ${JSON.stringify(name)} &&
                   b.getClientRects().length > 0);
    if (!b) return null;
    b.scrollIntoView({ block: "nearest" });
    const r = b.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  })()`, timeoutMs, "the key " + name);
  const { x, y } = centre(box);
  await page.tap(x, y);
}

// Holds a finger on the strip's key with this name for holdMs.
async function holdKey(page, name, holdMs) {
  const box = await page.waitFor(`(() => {
    const b = Array.from(document.querySelectorAll("#touch-keys button"))
      .find((b) => (${nameOf})(b) === ${JSON.stringify(name)});
    if (!b) return null;
    const r = b.getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  })()`, timeoutMs, "the key " + name);
  await page.call("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [centre(box)] });
  await sleep(holdMs);
  await page.call("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// Taps the screen on a row (0-based) at a share of its width.
async function tapScreen(page, row, across = 0.3) {
  const box = await page.evaluate(`(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  })()`);
  await page.tap(box.left + box.width * across, box.top + box.height * (row + 0.5) / 25);
}

const waitForMenu = (page) =>
  page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
               timeoutMs, "the main menu");

// The opening screens passed by touch: the first by a tap on the screen itself, the others by
// the strip's Continue.
async function openingScreensByTouch(page) {
  await waitForText(page, "VARIABLE DIFFICULTY");
  await tapScreen(page, 12, 0.5);
  await waitForText(page, "see easier material");
  await tapKey(page, "Continue");
  await waitForText(page, "Good Luck! and have fun.");
  await tapKey(page, "Continue");
  await waitForMenu(page);
}

// The multiple-choice question of a simpleSource folder on the screen: its id, the digits of its
// right and a wrong choice and the rows they stand on.
async function questionOnScreen(page) {
  return page.waitFor(`(() => {
    const rows = window.brindlefax.screen().text.map((r) => r.trimEnd());
    const titleRow = rows.findIndex((r) => /^Level \\d question \\d+$/.test(r));
    if (titleRow < 0 || !rows.includes("Please enter choice 1, 2 or 3")) return null;
    const title = rows[titleRow];
    const id = title[6] + "." + title.slice(title.lastIndexOf(" ") + 1);
    let right = null, wrong = null;
    rows.forEach((r, row) => {
      if (r.slice(1, 3) !== ": ") return;
      if (r.slice(3) === "right " + id) right = { digit: r[0], row };
      if (r.slice(3).startsWith("wrong " + id)) wrong = { digit: r[0], row };
    });
    return right && wrong ? { id, titleRow, title, right, wrong } : null;
  })()`, timeoutMs, "a multiple-choice question");
}

const menuKeys = ["C Colours", "H Secret word", "U Teacher", "M Multiple choice", "A Submarine",
                  "B Bomber", "R RaceCar", "X Exit", "E Controls", "S Speed"];
const legendKeys = ["H Hint", "S Score", "# Menu"];
const questionKeys = ["1 Answer", "2 Answer", "3 Answer", "Enter Too hard", ...legendKeys];

test("by touch alone: the opening screens, a right, a wrong and a too-hard question, H and S, " +
     "the menu, a game entered and left, X and Start again; not one key event", async () => {
  const page = await openTouchPage({ width: 740, height: 360, ratio: 3 });
  await openFolder(page, simpleSource(3));
  await openingScreensByTouch(page);
  await waitForKeys(page, menuKeys);

  // Right, by a tap on the choice's own line.
  await tapKey(page, "M Multiple choice");
  const first = await questionOnScreen(page);
  await waitForKeys(page, questionKeys);
  await tapScreen(page, first.right.row);
  await waitForText(page, "Very Nice job. You got it right!");
  await tapKey(page, "Continue");

  // The hint and the score, each passed with Continue, then wrong by the strip's key.
  let second = await questionOnScreen(page);
  await tapKey(page, "H Hint");
  await waitForText(page, "hint: hint " + second.id);
  await tapKey(page, "Continue");
  second = await questionOnScreen(page);
  await tapKey(page, "S Score");
  await waitForText(page, "Your current percentage score is: 100");
  await tapKey(page, "Continue");
  second = await questionOnScreen(page); // drawn again, in a new order
  await tapKey(page, second.wrong.digit + " Answer");
  await waitForText(page, "You missed this question.");
  await waitForText(page, "The answer was: right " + second.id);
  // The review's A: the question, its hint and its answer again, each passed by touch.
  await waitForKeys(page, ["A This again", "L Last", "B Before last", "Continue"]);
  await tapKey(page, "A This again");
  await waitForText(page, `Level ${second.id[0]} question ${second.id.slice(2)}`);
  await tapKey(page, "Continue");
  await waitForText(page, "hint " + second.id);
  await tapKey(page, "Continue");
  await waitForText(page, "The Correct Answer was:");
  await tapKey(page, "Continue");
  await waitForText(page, "(Press A to see THIS question AGAIN)");
  await tapKey(page, "Continue");

  // Too hard: the answer is shown, nothing is scored.
  const third = await questionOnScreen(page);
  await tapKey(page, "Enter Too hard");
  await waitForText(page, " The correct answer was:");
  await waitForText(page, "right " + third.id);
  await tapKey(page, "Continue");
  await questionOnScreen(page);
  await tapKey(page, "# Menu");
  await waitForMenu(page);

  // A game, entered and left.
  await tapKey(page, "B Bomber");
  await waitForText(page, "Press any key to release bomb");
  await waitForKeys(page, ["Drop bomb", ...legendKeys]);
  await tapKey(page, "# Menu");
  await waitForMenu(page);

  // X: one right of the two scored answers.
  await tapKey(page, "X Exit");
  await waitForText(page, "Your AVERAGE percentage SCORE was: 50");
  await tapKey(page, "Continue");
  await waitForText(page, "see easier material");
  await tapKey(page, "Continue");
  await page.waitFor(`window.brindlefax.state().state === "ended"`, timeoutMs, "the end");
  await waitForKeys(page, ["Start again"]);
  await tapKey(page, "Start again");
  await waitForText(page, "VARIABLE DIFFICULTY");
  assert.equal((await page.evaluate("window.brindlefax.state()")).state, "running");
  assert.equal(await page.evaluate("window.keyEvents"), 0, "no key event reached the page");
  await page.call("Page.close");
});

test("a question's own line that looks like a choice is not one: a tap on it answers nothing",
     async () => {
  const page = await openTouchPage({ width: 740, height: 360, ratio: 2 });
  const level = "Q: Which of these is the right one?\nQ: 1: a line of the question\nA: right one\n" +
                "W: wrong one\nW: wrong two\nH: hint\n\n";
  await openFolder(page, Object.fromEntries([1, 2, 3, 4].map((n) => [`level${n}.txt`, level])));
  await openingScreensByTouch(page);
  await tapKey(page, "M Multiple choice");
  await waitForText(page, "Please enter choice 1, 2 or 3");
  const rows = (await page.evaluate("window.brindlefax.screen().text")).map((r) => r.trimEnd());
  const lookalike = rows.indexOf("1: a line of the question");
  const right = rows.findIndex((r) => r.endsWith(": right one"));
  assert.ok(lookalike >= 0 && right > lookalike, JSON.stringify(rows));
  const draws = await page.evaluate("window.brindlefax.screen().draws");
  await tapScreen(page, lookalike);
  await sleep(500);
  assert.equal(await page.evaluate("window.brindlefax.screen().draws"), draws, "nothing was sent");
  // The keys' descriptions are the choices below the prompt.
  const descriptions = await page.evaluate(`Array.from(document.querySelectorAll("#touch-keys button"))
    .slice(0, 3).map((b) => b.title)`);
  const choices = ["1", "2", "3"].map((digit) =>
    rows.find((r, i) => i > lookalike && r.startsWith(digit + ": ")).slice(3));
  assert.deepEqual(descriptions, choices);
  await tapScreen(page, right);
  await waitForText(page, "Very Nice job. You got it right!");
  await page.call("Page.close");
});

// Every key of the strip: at least 44x44 CSS pixels, its caption whole, inside the window and
// off the screen, and a button with its name in the accessibility tree.
async function checkKeys(page, names) {
  const keys = await offeredKeys(page);
  assert.deepEqual(keys.map((k) => k.name), names);
  const screen = await page.evaluate(`(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth };
  })()`);
  for (const { name, caption, clipped, box } of keys) {
    assert.ok(box.width >= 44 && box.height >= 44, `${name}: ${JSON.stringify(box)}`);
    assert.ok(caption.length > 0 && !clipped, `${name}: the caption ${caption} shows whole`);
    assert.ok(box.left >= 0 && box.left + box.width <= screen.width, `${name} inside the window`);
    const overlaps = box.left < screen.right && box.left + box.width > screen.left &&
                     box.top < screen.bottom && box.top + box.height > screen.top;
    assert.ok(!overlaps, `${name} covers the screen`);
  }
  await page.call("Accessibility.enable");
  const { nodes } = await page.call("Accessibility.getFullAXTree");
  const buttons = nodes.filter((n) => !n.ignored && n.role?.value === "button").map((n) => n.name?.value);
  for (const name of names) assert.ok(buttons.includes(name), `${name} among ${JSON.stringify(buttons)}`);
}

test("each screen offers the keys it takes, large enough, labelled and in the accessibility tree",
     async (t) => {
  const page = await openTouchPage({ width: 360, height: 740, ratio: 3 });
  await openFolder(page, simpleSource(3));
  await openingScreensByTouch(page);
  // [screen, the menu letter's key, the keys offered there, how to get back to the menu]
  const marker = `window.brindlefax.screen().text[11].indexOf("\\x18")`;
  const cases = [
    ["the main menu", null, menuKeys, null],
    ["a question", "M Multiple choice", questionKeys, ["# Menu"]],
    ["the expanded controls", "E Controls",
     ["B Blink", "D Difficulty", "E Sound", "S Speed", "C Chirp", "X Back"], ["X Back"]],
    ["the colours", "C Colours",
     ["W White", "K Changing", "B Blue", "G Green", "C Cyan", "R Red", "M Magenta", "E Brown",
      "L Light gray", "D Dark gray", "Y Yellow", "T Back\u00adground"], ["W White"]],
    ["the speed selector", "S Speed", ["Left arrow", "Right arrow", "Done"], null],
    ["the submarine game", "A Submarine", ["Fire", ...legendKeys], null],
    ["Bomber", "B Bomber", ["Drop bomb", ...legendKeys], ["# Menu"]],
    ["RaceCar's start", "R RaceCar", ["Start", ...legendKeys], ["# Menu"]],
  ];
  for (const [what, letter, names, back] of cases) {
    await t.test(what, async () => {
      if (letter) await tapKey(page, letter);
      await waitForKeys(page, names);
      await checkKeys(page, names);
      if (what === "the speed selector") {
        // A tap moves the marker one place; Done leaves.
        const start = await page.waitFor(`${marker} >= 0 && ${marker}`, timeoutMs, "the marker");
        await tapKey(page, "Right arrow");
        await page.waitFor(`${marker} === ${start + 1}`, timeoutMs, "the marker one place right");
        await tapKey(page, "Left arrow");
        await tapKey(page, "Left arrow");
        await page.waitFor(`${marker} === ${start - 1}`, timeoutMs, "the marker two places left");
        // Held, an arrow repeats (after 400 ms, every 80 ms): a second's hold moves it 8 places.
        await holdKey(page, "Right arrow", 1000);
        const held = await page.evaluate(marker);
        assert.ok(held >= start + 4 && held <= start + 9, `held from ${start - 1} to ${held}`);
        await sleep(300);
        assert.equal(await page.evaluate(marker), held, "the repeat ends with the finger's lifting");
        await tapKey(page, "Done");
      } else if (what === "the submarine game") {
        // Keys taken while a torpedo runs are dropped: # again until the menu shows.
        for (let tries = 0; ; ++tries) {
          await tapKey(page, "# Menu");
          try {
            await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                               1500, "the main menu");
            break;
          } catch (error) {
            if (tries === 10) throw error;
          }
        }
      }
      for (const key of back ?? []) await tapKey(page, key);
      await waitForMenu(page);
    });
  }
  assert.equal(await page.evaluate("window.keyEvents"), 0);
  await page.call("Page.close");
});

test("the access code and the secret words are typed on the device's keyboard, the code masked",
     async () => {
  const page = await openTouchPage({ width: 768, height: 1024, ratio: 2 });
  await openingScreensByTouch(page);
  const field = () => page.evaluate(`(() => {
    const f = document.getElementById("touch-field");
    return { focused: document.activeElement === f, type: f.type,
             label: document.getElementById("touch-field-label").textContent,
             shown: f.getClientRects().length > 0 };
  })()`);
  // What the device's keyboard types: text into the focused field, no key event.
  const type = (text) => page.call("Input.insertText", { text });

  // A wrong code is refused, and passed with Continue.
  await tapKey(page, "U Teacher");
  await waitForText(page, "Please enter the parent/teacher secret access code:");
  assert.deepEqual(await field(), { focused: true, type: "password", label: "Access code", shown: true });
  await type("gull");
  await tapKey(page, "Enter");
  await waitForText(page, "Sorry that is not the correct access code");
  assert.equal((await field()).shown, false);
  await tapKey(page, "Continue");
  await waitForMenu(page);

  // The right one, in lower case, then the teacher's word.
  await tapKey(page, "U Teacher");
  await waitForText(page, "Please enter the parent/teacher secret access code:");
  await type("pelican");
  await tapKey(page, "Enter");
  await waitForText(page, "him for your secret word, which may be changed each run!");
  assert.deepEqual(await field(), { focused: true, type: "text", label: "Secret word", shown: true });
  assert.ok(!(await screenText(page)).toUpperCase().includes("PELICAN"), "the code is never shown");
  await type("owl");
  await tapKey(page, "Enter");
  await waitForMenu(page);

  // The open secret word, once: the second H is refused.
  await tapKey(page, "H Secret word");
  await waitForText(page, "him for your secret word, which may be changed each run!");
  await type("tiger");
  await tapKey(page, "Enter");
  await waitForMenu(page);
  await tapKey(page, "H Secret word");
  await waitForText(page, "Your secret word has already been given and cannot be");
  await tapKey(page, "Continue");
  await waitForMenu(page);
  assert.equal(await page.evaluate("window.keyEvents"), 0);
  await page.call("Page.close");
});

test("the games by touch: a tap fires the torpedo, the strip drops the bomb, RaceCar steers",
     async (t) => {
  const page = await openTouchPage({ width: 740, height: 360, ratio: 2 });
  await openFolder(page, simpleSource(3));
  await openingScreensByTouch(page);
  const backToMenu = async () => {
    // Keys taken while a torpedo runs are dropped: # again until the menu (after the review, if
    // a shot hit the answer meanwhile).
    for (let tries = 0; ; ++tries) {
      const names = (await offeredKeys(page)).map((k) => k.name);
      await tapKey(page, names.includes("# Menu") ? "# Menu" : "Continue");
      try {
        await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                           1500, "the main menu");
        return;
      } catch (error) {
        if (tries === 10) throw error;
      }
    }
  };

  await t.test("the submarine: a tap on the screen fires along the hull's row", async () => {
    await tapKey(page, "A Submarine");
    await waitForText(page, "Press a key to fire torpedo:");
    await tapScreen(page, 12, 0.5);
    await page.waitFor(`["<missed>", "DUD... try again", "Your reflex speed was"].some((text) =>
      window.brindlefax.screen().text.join("\\n").includes(text))`, timeoutMs, "the shot's end");
    await backToMenu();
  });

  await t.test("Bomber: the bomb falls, heard, only after Drop bomb", async () => {
    // Sound on (the page's own button), so that the falling bomb's tones can be counted.
    await tapKey(page, "Sound: off");
    await tapKey(page, "B Bomber");
    await waitForText(page, "Press any key to release bomb");
    await sleep(500); // the menu's sweep is over
    const quiet = (await page.evaluate("window.brindlefax.sound()")).tones;
    await sleep(500);
    assert.equal((await page.evaluate("window.brindlefax.sound()")).tones, quiet, "no bomb yet");
    await tapKey(page, "Drop bomb");
    await page.waitFor(`window.brindlefax.sound().tones > ${quiet}`, timeoutMs, "the bomb's tones");
    await backToMenu();
    await tapKey(page, "Sound: on");
  });

  await t.test("RaceCar: the strip's arrow and a tap on the right half steer the car", async () => {
    await tapKey(page, "R RaceCar");
    await waitForText(page, "Press any key to begin.");
    const carColumn = `(() => {
      const c = Array.from(window.brindlefax.screen().text[4]).findIndex((ch) => ch.charCodeAt(0) === 178);
      return c < 0 ? null : c + 1;
    })()`;
    await tapKey(page, "Start");
    await waitForKeys(page, ["Left arrow", "Straight", "Right arrow"]);
    assert.equal(await page.waitFor(carColumn, timeoutMs, "the car"), 40);
    await tapKey(page, "Left arrow");
    await page.waitFor(`${carColumn} !== null && ${carColumn} < 38`, timeoutMs, "the car to go left");
    const leftmost = await page.evaluate(carColumn);
    await tapScreen(page, 15, 0.8);
    await page.waitFor(`${carColumn} !== null && ${carColumn} > ${leftmost + 1}`, timeoutMs,
                       "the car to go right");
    // Straight on until it runs into something; then the review, and # on the next start.
    await tapKey(page, "Straight");
    await waitForText(page, "(Press A to see THIS question AGAIN)");
    await tapKey(page, "Continue");
    await waitForText(page, "Press any key to begin.");
    await backToMenu();
  });
  assert.equal(await page.evaluate("window.keyEvents"), 0);
  await page.call("Page.close");
});

// The font the page carries: 256 glyphs of 16 rows, the top bit leftmost.
function pageFont() {
  const source = readFileSync(join(pageDir, "font.js"), "utf8");
  return Buffer.from(/"([A-Za-z0-9+/=]+)"/.exec(source)[1], "base64");
}

// One row of the screen as its pixels show it: each cell's ink read back at the font's pixels
// and matched against the printable glyphs of the page's font ("?" where none or several match).
// A cell of at least 8x16 device pixels shows each font pixel as a block; a 7x14 one leaves out
// the font's right column and its top and bottom rows, blank in nearly every glyph.
function rowFromPixels(shot, origin, cell, row, font) {
  const sample = (size, fontSize) => Array.from({ length: fontSize }, (_, i) => {
    if (size >= fontSize) {
      const first = Math.ceil(i * size / fontSize);
      const last = Math.ceil((i + 1) * size / fontSize) - 1;
      return Math.floor((first + last) / 2);
    }
    const skipped = fontSize - size; // 1 column; 2 rows, the first and the last
    const offset = skipped >= 2 ? 1 : 0;
    return i - offset >= 0 && i - offset < size ? i - offset : null;
  });
  const xs = sample(cell.width, 8);
  const ys = sample(cell.height, 16);
  const seen = (glyphBits) => {
    let bits = "";
    ys.forEach((y, fy) => xs.forEach((x, fx) => {
      if (x !== null && y !== null) bits += glyphBits(fx, fy, x, y) ? "1" : "0";
    }));
    return bits;
  };
  const glyphs = new Map();
  for (let code = 32; code < 127; ++code) {
    const bits = seen((fx, fy) => (font[code * 16 + fy] & (0x80 >> fx)) !== 0);
    glyphs.set(bits, glyphs.has(bits) ? "?" : String.fromCharCode(code));
  }
  let text = "";
  for (let column = 0; column < 80; ++column) {
    const left = origin.x + column * cell.width;
    const top = origin.y + row * cell.height;
    text += glyphs.get(seen((fx, fy, x, y) => Math.max(...shot.at(left + x, top + y)) > 128)) ?? "?";
  }
  return text.trimEnd();
}

test("a phone either way up: no sideways scrolling, keys off the question, the question read " +
     "back from the screenshot's pixels", async (t) => {
  // [width, height, device pixel ratio]: a phone upright and on its side, and on its side at a
  // ratio of 1, where the cell is 7x14.
  const cases = [[360, 740, 3], [740, 360, 3], [740, 360, 1]];
  for (const [width, height, ratio] of cases) {
    await t.test(`${width}x${height} at ${ratio}`, async () => {
      const page = await openTouchPage({ width, height, ratio });
      await openFolder(page, simpleSource(3));
      await openingScreensByTouch(page);
      await tapKey(page, "M Multiple choice");
      const question = await questionOnScreen(page);
      await sleep(300);
      const layout = await page.evaluate(`(() => {
        const r = document.getElementById("screen").getBoundingClientRect();
        const k = document.getElementById("touch-keys").getBoundingClientRect();
        return { scrollWidth: document.documentElement.scrollWidth, innerWidth,
                 screen: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
                 keys: { left: k.left, top: k.top, right: k.right, bottom: k.bottom },
                 cell: window.brindlefax.screen().cell,
                 turn: !document.getElementById("touch-turn").hidden };
      })()`);
      const what = JSON.stringify(layout);
      assert.ok(layout.scrollWidth <= width && layout.innerWidth === width, what);
      assert.ok(layout.screen.left >= 0 && layout.screen.right <= width, what);
      const apart = layout.keys.left >= layout.screen.right || layout.keys.top >= layout.screen.bottom;
      assert.ok(apart, "the keys beside or below the screen: " + what);
      // Upright, the keys are below and the page asks to turn the device; on its side, beside.
      assert.equal(layout.turn, height > width, what);
      assert.equal(layout.keys.top >= layout.screen.bottom, height > width, what);
      // Drawn for the cell size, in whole device pixels.
      assert.ok(layout.cell.width >= 7 && layout.cell.height >= 14, what);
      assert.ok(Math.abs((layout.screen.right - layout.screen.left) * ratio - 80 * layout.cell.width) < 0.1, what);

      const png = await page.screenshot();
      mkdirSync(artifacts, { recursive: true });
      writeFileSync(join(artifacts, `touch-question-${width}x${height}@${ratio}.png`), png);
      const shot = decodePng(png);
      assert.deepEqual([shot.width, shot.height], [width * ratio, height * ratio]);
      // The canvas's first device pixel: its CSS place snapped to the device's pixels, one way or
      // the other.
      const font = pageFont();
      const near = { x: Math.round(layout.screen.left * ratio), y: Math.round(layout.screen.top * ratio) };
      const read = (row) => {
        let best = null;
        for (const dx of [0, -1, 1]) for (const dy of [0, -1, 1]) {
          const text = rowFromPixels(shot, { x: near.x + dx, y: near.y + dy }, layout.cell, row, font);
          if (!best || text.split("?").length < best.split("?").length) best = text;
        }
        return best;
      };
      for (const row of [question.titleRow, question.right.row, question.wrong.row]) {
        const shown = (await page.evaluate(`window.brindlefax.screen().text[${row}]`)).trimEnd();
        assert.equal(read(row), shown, `row ${row + 1}`);
      }
      await page.call("Page.close");
    });
  }
});

// A copy of the page on a server of its own, on a port kept for the test (one origin, one
// service worker), that can be stopped and started again.
async function ownCopyOfPage() {
  const dir = mkdtempSync(join(tmpdir(), "brindlefax-offline-"));
  for (const name of readdirSync(pageDir))
    if (/\.(html|js|wasm|webmanifest|png)$/.test(name)) cpSync(join(pageDir, name), join(dir, name));
  let site = await serve(dir);
  const port = site.port;
  return {
    dir,
    url: site.url,
    async stop() {
      await site?.close();
      site = null;
    },
    async start() {
      site = await serve(dir, { port });
    },
    async remove() {
      await site?.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const keptCaches = (page) => page.evaluate("caches.keys()");
const workerCacheName = (dir) =>
  /const cacheName = "([^"]+)";/.exec(readFileSync(join(dir, "service-worker.js"), "utf8"))[1];

test("the page starts offline once loaded, can be added to a home screen, and a new build " +
     "replaces what is kept", async () => {
  const site = await ownCopyOfPage();
  try {
    const page = await openTouchPage({ url: site.url });
    const firstName = workerCacheName(site.dir);
    await page.waitFor(`navigator.serviceWorker.ready.then(() => caches.keys()).then((k) =>
      k.includes(${JSON.stringify(firstName)}))`, timeoutMs, "the page kept");
    // Every file the page loads is kept.
    const kept = await page.evaluate(`caches.open(${JSON.stringify(firstName)}).then((c) => c.keys())
      .then((requests) => requests.map((r) => new URL(r.url).pathname))`);
    for (const file of ["/", "/index.html", "/page.js", "/touch.js", "/brindlefax.js", "/brindlefax.wasm",
                        "/font.js", "/manifest.webmanifest", "/icon-192.png", "/icon-512.png"])
      assert.ok(kept.includes(file), `${file} in ${JSON.stringify(kept)}`);
    // What a browser asks of a page it offers to install.
    const manifest = await page.call("Page.getAppManifest", {});
    assert.deepEqual(manifest.errors, []);
    assert.equal(JSON.parse(manifest.data).name, "Brindlefax");
    assert.deepEqual((await page.call("Page.getInstallabilityErrors", {})).installabilityErrors, []);

    // The network off: the page loads and the drill starts, and runs to its menu.
    await site.stop();
    assert.equal((await fetch(site.url).catch(() => null)), null, "the server is gone");
    await page.goto(site.url);
    await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                       "the page offline");
    await openingScreensByTouch(page);
    await page.call("Page.close");

    // A new build (its page.js changed, its worker written again): the next visit online
    // replaces the kept copy, which then serves it offline.
    appendFileSync(join(site.dir, "page.js"), "\n// a new build\n");
    const made = spawnSync("python3", [join(root, "web", "offline_page.py"), site.dir], { encoding: "utf8" });
    assert.equal(made.status, 0, made.stderr);
    const secondName = workerCacheName(site.dir);
    assert.notEqual(secondName, firstName);
    await site.start();
    const again = await openTouchPage({ url: site.url });
    await again.waitFor(`caches.keys().then((k) => JSON.stringify(k) === ${JSON.stringify(JSON.stringify([secondName]))})`,
                        timeoutMs, "the new build kept in place of the old");
    await site.stop();
    await again.goto(site.url);
    await again.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                        "the new build offline");
    assert.ok((await again.evaluate("fetch('page.js').then((r) => r.text())")).endsWith("// a new build\n"));
    assert.deepEqual(await keptCaches(again), [secondName]);
    await again.call("Page.close");
  } finally {
    await site.remove();
  }
});

test("a SCORM package registers no service worker and names no web app manifest", async () => {
  const dir = mkdtempSync(join(tmpdir(), "brindlefax-package-"));
  try {
    // The packer writes the zip into the folder given and names it on stdout.
    const packed = spawnSync("python3", [join(root, "web", "scorm_package.py"), pageDir, "2004", dir],
                             { encoding: "utf8" });
    assert.equal(packed.status, 0, packed.stderr);
    const zip = packed.stdout.trim();
    const unpacked = join(dir, "package");
    const listed = spawnSync("python3", ["-m", "zipfile", "-e", zip, unpacked], { encoding: "utf8" });
    assert.equal(listed.status, 0, listed.stderr);
    const files = readdirSync(unpacked);
    assert.ok(files.includes("touch.js"), JSON.stringify(files));
    assert.ok(!files.some((f) => /service-worker|manifest\.webmanifest/.test(f)), JSON.stringify(files));
    const site = await serve(unpacked);
    try {
      const page = await openTouchPage({ url: site.url });
      await page.evaluate("new Promise((r) => document.readyState === 'complete' ? r() : addEventListener('load', r))");
      await sleep(1000);
      assert.equal(await page.evaluate("navigator.serviceWorker.getRegistrations().then((r) => r.length)"), 0);
      assert.equal(await page.evaluate("document.querySelectorAll('link[rel=manifest]').length"), 0);
      // The keys are there in the package too.
      await waitForText(page, "VARIABLE DIFFICULTY");
      await waitForKeys(page, ["Continue"]);
      await page.call("Page.close");
    } finally {
      await site.close();
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("with a keyboard nothing changes: keys still reach the drill, a tapped key keeps no focus, " +
     "and without touch there is no strip", async (t) => {
  await t.test("a tablet with a keyboard", async () => {
    const page = await openTouchPage({ width: 1024, height: 768, ratio: 2 });
    await waitForText(page, "VARIABLE DIFFICULTY");
    await tapKey(page, "Continue");
    await waitForText(page, "see easier material");
    // The tap left the focus where keys reach the drill.
    assert.ok(["screen", ""].includes(await page.evaluate("document.activeElement.id")),
              await page.evaluate("document.activeElement.outerHTML"));
    await page.press(" ");
    await waitForText(page, "Good Luck! and have fun.");
    await page.press(" ");
    await waitForMenu(page);
    // A keyboard's key leaves the access code with the screen, typed into the hidden password
    // field as on a desktop (a screen reader would echo keys typed onto the screen itself).
    await page.press("u");
    await waitForText(page, "Please enter the parent/teacher secret access code:");
    await page.waitFor(`document.activeElement.id === "code-entry"`, timeoutMs,
                       "the password field");
    for (const key of "pelican") await page.press(key);
    await page.press("Enter");
    await waitForText(page, "him for your secret word, which may be changed each run!");
    await page.call("Page.close");
  });
  // A key of the strip reached by Tab (a keyboard, or a screen reader on a tablet) and set off
  // with Enter: the focus goes back to the screen, whether the next screen keeps that key
  // (Continue) or drops it (M), so the next key reaches the drill and does not set the key off
  // again.
  await t.test("a key of the strip set off from the keyboard", async () => {
    const page = await openTouchPage({ width: 1024, height: 768, ratio: 2 });
    const fromKeyboard = async (name, next) => {
      await page.waitFor(`(() => {
        const b = Array.from(document.querySelectorAll("#touch-keys button"))
          .find((b) => (${nameOf})(b) === ${JSON.stringify(name)});
        if (b) b.focus();
        return b && document.activeElement === b;
      })()`, timeoutMs, "the key " + name);
      const draws = await page.evaluate("window.brindlefax.screen().draws");
      await page.press("Enter");
      await waitForText(page, next);
      assert.ok(await page.evaluate(`window.brindlefax.screen().draws > ${draws}`));
      assert.equal(await page.evaluate("document.activeElement.id"), "screen",
                   `after ${name}: ` + await page.evaluate("document.activeElement.outerHTML"));
    };
    await waitForText(page, "VARIABLE DIFFICULTY");
    await fromKeyboard("Continue", "see easier material");
    await page.press(" ");
    await waitForText(page, "Good Luck! and have fun.");
    await fromKeyboard("Continue", "Please enter your choice:");
    await fromKeyboard("M Multiple choice", "Please enter choice 1, 2 or 3");
    await page.press("#");
    await waitForMenu(page);
    await page.call("Page.close");
  });
  await t.test("a desktop", async () => {
    const page = await browser.newPage();
    await page.call("Emulation.setDeviceMetricsOverride",
                    { width: 1024, height: 768, deviceScaleFactor: 1, mobile: false });
    await page.goto(server.url);
    await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                       "the first drawing");
    await waitForText(page, "VARIABLE DIFFICULTY");
    assert.equal(await page.evaluate("document.getElementById('touch').hidden"), true);
    assert.equal(await page.evaluate("document.body.classList.contains('touch')"), false);
    await page.call("Page.close");
  });
});
