// The browser edition in headless chromium, as a student and a teacher meet it: the page loads
// the title screen, keys reach the menu, a question answered right and one answered wrong, a few
// frames of RaceCar steered with the arrows, a teacher's folder (a damaged bank, a source folder),
// the end of the program with its line and restart button, and a screenshot of the menu kept in
// the artifacts folder.
//   node --test tests/web/e2e.mjs     environment: BRINDLEFAX_WEB_DIR (the page, default
//   build-web), BRINDLEFAX_WEB_ARTIFACTS (where the screenshot goes)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "./browser.mjs";
import { drillScreen } from "./drill_screen.mjs";
import { simpleSource } from "./question_source.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const pageDir = resolve(process.env.BRINDLEFAX_WEB_DIR || join(root, "build-web"));
const artifacts = resolve(process.env.BRINDLEFAX_WEB_ARTIFACTS || join(pageDir, "test-artifacts"));
const timeoutMs = 20000;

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

async function openPage() {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                     "the first drawing");
  return page;
}

const { screenText, waitForText, goToMainMenu } = drillScreen("window.brindlefax", timeoutMs);

// The main menu as the terminal shows it.
const mainMenuRows = [
  "*********************************************",
  "*                                           *",
  "*        ***     Brindlefax    ***          *",
  "*                                           *",
  "*********************************************",
  "",
  "A self-adjusted-difficulty educational game",
  "subject:  ->>   OPERATING-SYSTEMS  << -",
  "",
  "            self-adjusting-difficulty educational game",
  "",
  "Which of the following drill formats do you prefer:",
  "",
  "C: Select COLOR for screen",
  "H: Hide a SECRET WORD  {U: needs access key}",
  "",
  "M: simple Multiple choice game format",
  "A: Dezide Ziz Izaz; submarine torpedoes answers",
  "B: Bomber; bomb the correct answer",
  "R: RaceCar: Steer into the correct answer - don`t crash",
  "",
  "X: eXit this program and go back to my normal life",
  "E: Expanded CONTROLS: blink, sound, difficulty & speed",
  "",
  "Please enter your choice: (C, H, M, A, B, R, X or E)",
];

// A folder given to the page's folder button as the browser would (files picked by the teacher,
// each with its path in the folder chosen).
async function openFolder(page, files, folder = "my-questions") {
  const entries = JSON.stringify(Object.entries(files).map(([name, bytes]) =>
    [name, Array.from(typeof bytes === "string" ? Buffer.from(bytes, "latin1") : bytes)]));
  await page.evaluate(`(() => {
    const transfer = new DataTransfer();
    for (const [name, bytes] of ${entries}) {
      const file = new File([new Uint8Array(bytes)], name);
      Object.defineProperty(file, "webkitRelativePath", { value: ${JSON.stringify(folder)} + "/" + name });
      transfer.items.add(file);
    }
    const input = document.getElementById("folder");
    input.files = transfer.files;
    input.dispatchEvent(new Event("change"));
  })()`);
  // The files are read before the new run starts: keys go to it only from then on.
  await page.waitFor(`window.brindlefax.state().status.includes("folder") ||
                      window.brindlefax.state().messages !== "" ||
                      window.brindlefax.state().state === "ended"`, timeoutMs, "the new run");
}


// The question on the multiple-choice screen and the digits of its right and a wrong choice.
async function questionOnScreen(page) {
  return page.waitFor(`(() => {
    const rows = window.brindlefax.screen().text.map((r) => r.trimEnd());
    const title = rows.find((r) => /^Level \\d question \\d+$/.test(r));
    if (!title) return null;
    const id = title[6] + "." + title.slice(title.lastIndexOf(" ") + 1);
    let right = null, wrong = null;
    for (const r of rows) {
      if (r.slice(1, 3) !== ": ") continue;
      if (r.slice(3) === "right " + id) right = r[0];
      if (r.slice(3).startsWith("wrong " + id)) wrong = r[0];
    }
    return right && wrong && rows.some((r) => r === "Please enter choice 1, 2 or 3")
      ? { id, right, wrong } : null;
  })()`, timeoutMs, "a multiple-choice question");
}

test("the page loads and shows the title screen in its colours", async () => {
  const page = await openPage();
  await waitForText(page, "VARIABLE DIFFICULTY");
  const screen = await page.evaluate("window.brindlefax.screen()");
  const row = screen.text.findIndex((r) => r.includes("VARIABLE DIFFICULTY"));
  const column = screen.text[row].indexOf("VARIABLE");
  assert.equal(screen.attributes[row][column] & 0x70, 0, "black background");
  assert.equal((await page.evaluate("window.brindlefax.state()")).state, "running");
});

test("keys reach the menu, and an extended key arrives as 0 and its scan code", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  const rows = (await page.evaluate("window.brindlefax.screen().text")).map((r) => r.trimEnd());
  assert.deepEqual(rows, mainMenuRows);
  assert.deepEqual(await page.evaluate("window.brindlefax.screen().cursor"), { column: 53, row: 25 });
  // White (15) on black.
  assert.equal(await page.evaluate("window.brindlefax.screen().attributes[0][0] & 0x7f"), 0x0f);
  // The up arrow is 0 then 72 ('H'): the 0 redraws the menu, the 72 opens the secret-word screen.
  await page.press("ArrowUp");
  await page.waitFor(`!window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                     timeoutMs, "the menu to be left");
});

test("blinking text blinks on the canvas, drawn by the program", async () => {
  const page = await openPage();
  await waitForText(page, "PRESS THE RETURN KEY");
  // Ink in the cell of the first blinking letter, sampled over several 250 ms phases.
  const inkSeen = await page.evaluate(`(async () => {
    const s = window.brindlefax.screen();
    let at = null;
    for (let row = 0; row < 25 && !at; ++row)
      for (let column = 0; column < 80 && !at; ++column)
        if ((s.attributes[row][column] & 0x80) && s.text[row][column] !== " ") at = { row, column };
    if (!at) return null;
    const context = document.getElementById("screen").getContext("2d");
    const { width, height } = s.cell;
    const seen = new Set();
    for (let i = 0; i < 24; ++i) {
      const d = context.getImageData(at.column * width, at.row * height, width, height).data;
      let ink = false;
      for (let p = 0; p < d.length; p += 4) if (d[p] + d[p + 1] + d[p + 2] > 0) ink = true;
      seen.add(ink);
      await new Promise((r) => setTimeout(r, 50));
    }
    return [...seen].sort();
  })()`);
  assert.deepEqual(inkSeen, [false, true], "shown and hidden in turn");
});

test("the page stays still at the main menu: no drawing while nothing happens", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  await new Promise((r) => setTimeout(r, 300));
  const before = await page.evaluate("window.brindlefax.screen().draws");
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(await page.evaluate("window.brindlefax.screen().draws"), before);
});

test("browser keys become the PC key codes the terminal backend delivers", async () => {
  const page = await openPage();
  const cases = [
    [{ key: "a" }, [97]], [{ key: "Z" }, [90]], [{ key: "7" }, [55]], [{ key: " " }, [32]],
    [{ key: "Enter" }, [13]], [{ key: "Backspace" }, [8]], [{ key: "Escape" }, [27]],
    [{ key: "Tab" }, [9]], [{ key: "ArrowUp" }, [0, 72]], [{ key: "ArrowDown" }, [0, 80]],
    [{ key: "ArrowLeft" }, [0, 75]], [{ key: "ArrowRight" }, [0, 77]], [{ key: "Home" }, [0, 71]],
    [{ key: "End" }, [0, 79]], [{ key: "Delete" }, [0, 83]], [{ key: "Insert" }, [0, 82]],
    [{ key: "F1" }, [0, 59]], [{ key: "F7" }, [0, 65]], [{ key: "F10" }, [0, 68]],
    [{ key: "PageUp" }, [0, 73]],
    // The drill gives no function key a meaning: reload, full screen and developer tools stay.
    [{ key: "F5" }, null], [{ key: "F11" }, null], [{ key: "F12" }, null],
    [{ key: "é" }, [130]], [{ key: "ß" }, [225]], [{ key: "€" }, null], [{ key: "Shift" }, null], [{ key: "a", altKey: true }, null],
    [{ key: "r", ctrlKey: true }, null], [{ key: "b", ctrlKey: true }, [2]],
  ];
  const got = await page.evaluate(`${JSON.stringify(cases)}.map(([init]) =>
    brindlefaxKeyCodes(new KeyboardEvent("keydown", init)))`);
  cases.forEach(([init, codes], i) => assert.deepEqual(got[i], codes, JSON.stringify(init)));
});

test("a multiple-choice question answered right and one answered wrong get their verdicts",
     async () => {
  const page = await openPage();
  await openFolder(page, simpleSource(3));
  // What was loaded, as pack counts it.
  assert.equal((await page.evaluate("window.brindlefax.state()")).status,
               "The folder my-questions: 3, 3, 3 and 3 questions at levels 1 to 4.");
  await goToMainMenu(page);
  await page.press("m");
  const first = await questionOnScreen(page);
  await page.press(first.right);
  await waitForText(page, "hint " + first.id, "the result screen of " + first.id);
  assert.ok(!(await screenText(page)).includes("You missed this question."), await screenText(page));
  await page.press(" ");

  let second = await questionOnScreen(page);
  for (let tries = 0; second.id === first.id && tries < 5; ++tries) second = await questionOnScreen(page);
  await page.press(second.wrong);
  await waitForText(page, "You missed this question.");
  await waitForText(page, "The answer was: right " + second.id);
});

test("sound starts with the first key: the bell after the instructions, the sweep of sound on",
     async () => {
  const page = await openPage();
  assert.equal((await page.evaluate("window.brindlefax.sound()")).context, "none",
               "no audio before a key");
  await goToMainMenu(page);
  const atMenu = await page.evaluate("window.brindlefax.sound()");
  assert.ok(atMenu.bells >= 1, JSON.stringify(atMenu));
  assert.ok(["running", "suspended"].includes(atMenu.context), JSON.stringify(atMenu));
  await page.press("e");
  await waitForText(page, "E: EasyListening: Toggle SOUNDS on/off");
  await page.press("e");
  await waitForText(page, "Sound has been turned");
  const swept = await page.waitFor(`window.brindlefax.sound().tones > ${atMenu.tones + 100} &&
                                    window.brindlefax.sound()`, timeoutMs, "the sweep");
  await page.waitFor(`window.brindlefax.sound().silences > ${swept.silences}`, timeoutMs,
                     "the sweep's end");
});

test("the speaker renders the tone timeline: each change heard 30 ms late, square, the bell a beep",
     async () => {
  const page = await openPage();
  // The page's speaker on an offline context: 1.2 s at 48 kHz, rendered as fast as it can.
  const result = await page.evaluate(`(async () => {
    const offline = new OfflineAudioContext(1, 57600, 48000);
    const speaker = brindlefaxSpeaker(() => offline);
    speaker.start();
    speaker.tone(440, 100);   // the first event is heard 30 ms from now: at 0.03 s
    speaker.tone(880, 300);   // 0.23 s
    speaker.tone(0, 600);     // 0.53 s
    speaker.bell(1000);       // 0.93 s, 30 ms long
    const samples = (await offline.startRendering()).getChannelData(0);
    const span = (from, to) => {
      const part = samples.subarray(Math.round(from * 48000), Math.round(to * 48000));
      let peak = 0, crossings = 0;
      for (let i = 0; i < part.length; ++i) {
        peak = Math.max(peak, Math.abs(part[i]));
        if (i > 0 && (part[i - 1] < 0) !== (part[i] < 0)) ++crossings;
      }
      return { peak, hz: crossings / 2 / (to - from) };
    };
    return { before: span(0, 0.028), low: span(0.04, 0.22), high: span(0.24, 0.52),
             after: span(0.535, 0.925), bell: span(0.935, 0.955), end: span(0.965, 1.2) };
  })()`);
  const near = (value, expected, tolerance, what) =>
    assert.ok(Math.abs(value - expected) <= tolerance, `${what}: ${value}, not ${expected}`);
  for (const quiet of ["before", "after", "end"]) assert.ok(result[quiet].peak < 1e-3, quiet);
  near(result.low.hz, 440, 15, "the first tone");
  near(result.high.hz, 880, 25, "the second tone");
  near(result.bell.hz, 800, 60, "the bell");
  for (const loud of ["low", "high", "bell"]) near(result[loud].peak, 0.25, 0.1, loud + " level");
});

test("a browser without Web Audio gets a line saying so and the drill goes on silently",
     async () => {
  const page = await browser.newPage();
  await page.call("Page.addScriptToEvaluateOnNewDocument",
                  { source: "delete window.AudioContext; delete window.webkitAudioContext;" });
  await page.goto(server.url);
  await goToMainMenu(page);
  const state = await page.evaluate("window.brindlefax.state()");
  assert.match(state.messages, /no Web Audio: Brindlefax runs silently/);
  assert.equal((await page.evaluate("window.brindlefax.sound()")).context, "unavailable");
});

test("a browser without WebAssembly gets a line saying so, not a blank page", async () => {
  const page = await browser.newPage();
  await page.call("Page.addScriptToEvaluateOnNewDocument", { source: "delete window.WebAssembly;" });
  await page.goto(server.url);
  await page.waitFor(`document.getElementById("status").textContent.includes("no WebAssembly")`,
                     timeoutMs, "the line about WebAssembly");
});

test("the access code built into the page (PELICAN by default) opens the secret word", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  await page.press("u");
  for (const key of "pelican") await page.press(key);
  await page.press("Enter");
  await waitForText(page, "Please enter your personal SECRET WORD, which will be");
  assert.ok(!(await screenText(page)).toUpperCase().includes("PELICAN"), "the code is not shown");
});

test("RaceCar runs and its car follows the arrow keys", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  await page.press("r");
  await waitForText(page, "Press any key to begin.");
  const carColumn = `(() => {
    const s = window.brindlefax.screen();
    const row = Array.from(s.text[4]);
    const c = row.findIndex((ch) => ch.charCodeAt(0) === 178);
    return c < 0 ? null : c + 1;
  })()`;
  await page.press(" ");
  const drawsAtStart = await page.evaluate("window.brindlefax.screen().draws");
  assert.equal(await page.waitFor(carColumn, timeoutMs, "the car"), 40);
  await page.press("ArrowLeft");
  await page.waitFor(`${carColumn} !== null && ${carColumn} < 38`, timeoutMs, "the car to go left");
  const leftmost = await page.evaluate(carColumn);
  await page.press("ArrowRight");
  await page.waitFor(`${carColumn} !== null && ${carColumn} > ${leftmost + 1}`, timeoutMs,
                     "the car to go right");
  assert.ok((await page.evaluate("window.brindlefax.screen().draws")) > drawsAtStart + 4,
            "the road scrolled frame by frame");
});

test("a screenshot of the menu is kept as a test artifact", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  await new Promise((r) => setTimeout(r, 300));
  const png = await page.screenshot();
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, "menu.png"), png);
  assert.equal(png.subarray(1, 4).toString(), "PNG");
  // The canvas shows the menu's white letters: a pixel of the first row's asterisks is white.
  const white = await page.evaluate(`(() => {
    const c = document.getElementById("screen").getContext("2d");
    const { width, height } = window.brindlefax.screen().cell;
    const d = c.getImageData(0, 0, width, height).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 255 && d[i + 1] === 255 && d[i + 2] === 255) return true;
    return false;
  })()`);
  assert.ok(white, "white ink in the first cell");
});

test("the screen fills nine tenths of the window, drawn for its device pixels, zoom included",
     async () => {
  const page = await openPage();
  // [window width, height (CSS pixels), device pixel ratio]: desktops scaled to 125 % and 150 %,
  // a laptop at browser zoom 200 % (half the CSS pixels at twice the ratio), the smallest window
  // the screen fills and one smaller still, where it is scaled down.
  const cases = [[1920, 1080, 1], [1366, 657, 1], [1024, 600, 1], [1024, 768, 1.5],
                 [1366, 768, 1.25], [683, 328, 2], [640, 400, 1], [600, 500, 1]];
  for (const [width, height, ratio] of cases) {
    await page.evaluate(`window.resized = false;
      window.addEventListener("resize", () => setTimeout(() => { window.resized = true; }), { once: true })`);
    await page.call("Emulation.setDeviceMetricsOverride",
                    { width, height, deviceScaleFactor: ratio, mobile: false });
    const box = await page.waitFor(`(() => {
      const canvas = document.getElementById("screen");
      const r = canvas.getBoundingClientRect();
      return window.resized && window.innerWidth === ${width} &&
        { width: r.width, height: r.height, left: r.left, top: r.top, backing: [canvas.width, canvas.height],
          cell: window.brindlefax.screen().cell };
    })()`, timeoutMs, "the resized page");
    const what = JSON.stringify({ width, height, ratio, box });
    assert.ok(Math.max(box.width / width, box.height / height) >= 0.9, what);
    assert.ok(box.left >= 0 && box.top >= 0 && box.left + box.width <= width &&
              box.top + box.height <= height, what);
    assert.deepEqual(box.backing, [80 * box.cell.width, 25 * box.cell.height], what);
    // Drawn for the device's own pixels (a cell of whole pixels, no scaling), but in a window
    // with no room for 640x400 device pixels and a margin, where the screen is scaled down.
    if (width * ratio >= 680 && height * ratio >= 440)
      assert.ok(Math.abs(box.width * ratio - box.backing[0]) < 0.01 &&
                Math.abs(box.height * ratio - box.backing[1]) < 0.01, what);
  }
});

test("a folder that lacks one of its files is named with what it lacks; the drill on screen goes on",
     async () => {
  const source = simpleSource(1);
  const cases = [
    [{ "QIB.hfT": "x" }, "my-bank", "The folder my-bank has no QIBCODER, QIB.hfE, QIB.hfM and " +
     "QIB.hfH: a question bank needs the five files QIBCODER, QIB.hfT, QIB.hfE, QIB.hfM and QIB.hfH."],
    [{ "level1.txt": source["level1.txt"], "level2.txt": source["level2.txt"],
       "level3.txt": source["level3.txt"] }, "week 3",
     "The folder week 3 has no level4.txt: a folder of questions needs the four level files " +
     "level1.txt, level2.txt, level3.txt and level4.txt."],
    [{ "notes.txt": "x" }, "notes", "The folder notes holds neither the level files level1.txt, " +
     "level2.txt, level3.txt, level4.txt nor the bank files QIBCODER, QIB.hfT, QIB.hfE, QIB.hfM, QIB.hfH."],
  ];
  const page = await openPage();
  await waitForText(page, "VARIABLE DIFFICULTY");
  for (const [files, folder, message] of cases) {
    await page.evaluate("document.getElementById('messages').textContent = ''");
    await openFolder(page, files, folder);
    const state = await page.evaluate("window.brindlefax.state()");
    assert.equal(state.messages, message + "\n", folder);
    assert.equal(state.state, "running", folder);
    assert.match(state.status, /built-in question bank/, folder);
  }
  await page.press(" ");
  await waitForText(page, "see easier material");
});

// The shipped bank as the page carries it, with its level-1 pool changed by damage(bytes).
function damagedBank(damage) {
  const files = {};
  for (const name of ["QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"])
    files[name] = new Uint8Array(readFileSync(join(pageDir, "bank", name)));
  damage(new DataView(files["QIB.hfT"].buffer, files["QIB.hfT"].byteOffset));
  return files;
}

test("a damaged bank the teacher opens ends or stands in as on the terminal", async (t) => {
  await t.test("a question count of 0 stops after the opening screens with code 65", async () => {
    const page = await openPage();
    await openFolder(page, damagedBank((pool) => pool.setInt16(0, 0, true)));
    await waitForText(page, "VARIABLE DIFFICULTY");
    await page.press(" ");
    await waitForText(page, "see easier material");
    await page.press(" ");
    const state = await page.waitFor(`window.brindlefax.state().state === "ended" && window.brindlefax.state()`,
                                     timeoutMs, "the end");
    assert.equal(state.exitCode, 65);
    assert.ok(state.status.startsWith("The question bank is damaged: QIB.hfT holds a question " +
                                      "count of 0, outside 1..300.\n"), state.status);
  });
  await t.test("records the index cannot locate give the stand-in question", async () => {
    const page = await openPage();
    await openFolder(page, damagedBank((pool) => {
      const count = pool.getInt16(0, true);
      for (let q = 1; q <= count; ++q) pool.setInt32(4 * q - 2, 1000000, true);
    }));
    await goToMainMenu(page);
    await page.press("m");
    await waitForText(page, "This question could not be read: record ");
    await waitForText(page, "The question bank is damaged");
  });
});

// The native bank tool, to compare the page's packing with (BRINDLEFAX_BANK_TOOL, or the one
// scripts/web-build built).
function bankTool() {
  const candidates = [process.env.BRINDLEFAX_BANK_TOOL, join(pageDir, "native", "brindlefax-bank")];
  return candidates.find((path) => path && existsSync(path)) ?? null;
}

test("a source folder with errors gets the bank tool's own messages and exit code, and no run",
     async (t) => {
  const files = simpleSource(2);
  files["level3.txt"] = "Q: A question without choices\n\nQ: Level 3 question 9\nA: right\n";
  files["level4.txt"] += "W: a choice without its question\n";
  const page = await openPage();
  await openFolder(page, files);
  const state = await page.waitFor(`window.brindlefax.state().state === "ended" && window.brindlefax.state()`,
                                   timeoutMs, "the end");
  assert.equal(state.exitCode, 1);
  assert.match(state.messages, /^my-questions\/level3\.txt:1: error: /);

  const tool = bankTool();
  if (!tool) {
    t.skip("no native brindlefax-bank to compare with");
    return;
  }
  // pack run beside the teacher's folder, on its name.
  const parent = mkdtempSync(join(tmpdir(), "brindlefax-source-"));
  try {
    mkdirSync(join(parent, "my-questions"));
    for (const [name, text] of Object.entries(files))
      writeFileSync(join(parent, "my-questions", name), text, "latin1");
    const packed = spawnSync(tool, ["pack", "my-questions", "bank"], { encoding: "utf8", cwd: parent });
    assert.equal(state.exitCode, packed.status);
    assert.equal(state.messages.trimEnd(), packed.stderr.trimEnd());
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});

test("leaving with X shows the score, then the end line and a restart that works", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  await page.press("x");
  await waitForText(page, "Thanks for practicing.");
  await page.press(" ");
  await waitForText(page, "see easier material");
  await page.press(" ");
  const state = await page.waitFor(`window.brindlefax.state().state === "ended" && window.brindlefax.state()`,
                                   timeoutMs, "the end");
  assert.equal(state.exitCode, 0);
  assert.equal(state.status, "Brindlefax has ended.");
  // The program cleared its last screen; the page keeps the final report, for the screen reader
  // too.
  const kept = await page.evaluate("window.brindlefax.screen()");
  assert.equal(kept.text[8].trimEnd(), "            Your AVERAGE percentage SCORE was: 0");
  assert.equal(kept.text[9].trimEnd(), "                     Thanks for practicing.");
  assert.ok(!kept.text.some((row) => row.includes("press any key")), "no prompt once it has ended");
  assert.deepEqual(kept.cursor, { column: 0, row: 0 });
  assert.equal((await page.evaluate("window.brindlefax.screenText()"))[8].trim(),
               "Your AVERAGE percentage SCORE was: 0");
  assert.equal(await page.evaluate("document.getElementById('restart').hidden"), false);
  await page.evaluate("document.getElementById('restart').click()");
  await waitForText(page, "VARIABLE DIFFICULTY");
  assert.equal((await page.evaluate("window.brindlefax.state()")).state, "running");
});

test("the lockout names the page's Start again in the terminal's place and width", async () => {
  const page = await openPage();
  await goToMainMenu(page);
  for (let entry = 1; entry <= 6; ++entry) {
    await page.press("u");
    await waitForText(page, "Please enter the parent/teacher secret access code:");
    for (const key of "gull") await page.press(key);
    await page.press("Enter");
    if (entry === 6) break;
    await waitForText(page, "Sorry that is not the correct access code");
    await page.press(" ");
    await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                       timeoutMs, "the main menu");
  }
  const state = await page.waitFor(`window.brindlefax.state().state === "ended" && window.brindlefax.state()`,
                                   timeoutMs, "the end");
  assert.equal(state.exitCode, 77);
  assert.equal(state.status, "Brindlefax has ended (exit code 77).");
  const rows = (await page.evaluate("window.brindlefax.screen().text")).map((r) => r.trimEnd());
  assert.equal(rows[3], "Terminating.  Use Start again to restart this program");
  assert.equal(rows[3].length, "Terminating.  Type brindlefax to restart this program".length);
  assert.equal(await page.evaluate("document.getElementById('restart').textContent"), "Start again");
});

// The record the download button saves: its file name and text, taken from the link it clicks.
async function downloadedResults(page) {
  return page.evaluate(`(async () => {
    const click = HTMLAnchorElement.prototype.click;
    let saved = null;
    HTMLAnchorElement.prototype.click = function () { saved = { name: this.download, href: this.href }; };
    try {
      document.getElementById("download").click();
    } finally {
      HTMLAnchorElement.prototype.click = click;
    }
    if (!saved) return null;
    return { name: saved.name, text: await (await fetch(saved.href)).text() };
  })()`);
}

// Passes the final report and the title after it: the program ends.
async function leaveByFinalReport(page) {
  await page.press("x");
  await waitForText(page, "Thanks for practicing.");
  await page.press(" ");
  await waitForText(page, "see easier material");
  await page.press(" ");
  await page.waitFor(`window.brindlefax.state().state === "ended"`, timeoutMs, "the end");
}

test("with ?results=1 the page keeps each run's record, a reload included, for the teacher's stats",
     async (t) => {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.evaluate("localStorage.removeItem('brindlefax-results'); localStorage.removeItem('brindlefax-keep-results')");
  await page.goto(server.url + "?results=1");
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs, "the page");
  assert.equal(await page.evaluate("document.getElementById('keep-results').checked"), true);
  assert.equal(await page.evaluate("document.getElementById('download').hidden"), true);

  // The built-in bank's run is left at its title for a source folder: no answer, no record.
  const files = simpleSource(3);
  await openFolder(page, files);
  await goToMainMenu(page);
  await page.press("m");
  const first = await questionOnScreen(page);
  await page.press(first.right);
  await waitForText(page, "hint " + first.id);
  await page.press(" ");
  await questionOnScreen(page);
  await page.press("#");
  await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                     timeoutMs, "the main menu");
  await leaveByFinalReport(page);
  assert.equal(await page.evaluate("document.getElementById('download').textContent"),
               "Download results (1 run)");

  // Another run on the same folder, one wrong answer, then the page is reloaded.
  await page.evaluate("document.getElementById('restart').click()");
  await goToMainMenu(page);
  await page.press("m");
  const second = await questionOnScreen(page);
  await page.press(second.wrong);
  await waitForText(page, "You missed this question.");
  await page.goto(server.url);
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs, "the page");
  // The box is remembered for the site, without the teacher's link.
  assert.equal(await page.evaluate("document.getElementById('keep-results').checked"), true);

  // A run that reaches the final report is kept without a single answer.
  await goToMainMenu(page);
  await leaveByFinalReport(page);

  const saved = await downloadedResults(page);
  assert.ok(saved, "the download button saves a file");
  assert.equal(saved.text, await page.evaluate("window.brindlefax.results()"));
  // Named with the date and time of the newest run, in the browser's time, so that a teacher
  // tells a class's files apart.
  const named = saved.name.match(/^brindlefax-results-(\d{4})-(\d\d)-(\d\d)-(\d\d)(\d\d)\.jsonl$/);
  assert.ok(named, saved.name);
  const newestEnd = Math.max(...saved.text.trimEnd().split("\n").map((line) => Date.parse(JSON.parse(line).end)));
  const [, year, month, day, hour, minute] = named.map(Number);
  const namedAt = await page.evaluate(`new Date(${year}, ${month - 1}, ${day}, ${hour}, ${minute}).getTime()`);
  assert.ok(newestEnd >= namedAt && newestEnd < namedAt + 60000, saved.name + " for " + newestEnd);
  // The initials the student types go into the file's name and nowhere else.
  assert.equal(await page.evaluate("document.getElementById('initials-label').hidden"), false);
  await page.evaluate("document.getElementById('initials').value = 'q.x 9'");
  const withInitials = await downloadedResults(page);
  assert.equal(withInitials.name, saved.name.replace(".jsonl", "-QX9.jsonl"));
  assert.equal(withInitials.text, saved.text);
  assert.ok(!(await page.evaluate("JSON.stringify(Object.assign({}, localStorage))")).includes("q.x"),
            "the initials are kept nowhere");
  const records = saved.text.trimEnd().split("\n").map((line) => JSON.parse(line));
  assert.deepEqual(records.map((r) => r.ended_by), ["final report", "interrupted", "final report"]);
  const levelOf = (id) => Number(id.split(".")[0]);
  const pools = ["QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"];
  assert.deepEqual(records[0].answers.map(({ level, pool, format, outcome }) => ({ level, pool, format, outcome })),
                   [{ level: levelOf(first.id), pool: pools[levelOf(first.id) - 1], format: "multiple choice",
                      outcome: "right" }]);
  assert.equal(records[0].answered, 1);
  assert.equal(records[0].right, 1);
  assert.equal(records[0].score, 100);
  assert.deepEqual(records[1].answers.map((a) => a.outcome), ["wrong"]);
  assert.deepEqual(records[2].answers, []);
  for (const r of records) {
    assert.equal(r.brindlefax_results, 1);
    assert.match(r.start, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.ok(!JSON.stringify(r).includes("PELICAN"), "no access code in the record");
  }

  // Cleared on request, and only then.
  await page.evaluate("window.confirm = () => false; document.getElementById('forget').click()");
  assert.equal(await page.evaluate("window.brindlefax.results()"), saved.text);
  await page.evaluate("window.confirm = () => true; document.getElementById('forget').click()");
  assert.equal(await page.evaluate("window.brindlefax.results()"), "");
  assert.equal(await page.evaluate("document.getElementById('download').hidden"), true);

  // Unticked, the box stays so after a reload too.
  await page.evaluate("document.getElementById('keep-results').click()");
  await page.goto(server.url);
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs, "the page");
  assert.equal(await page.evaluate("document.getElementById('keep-results').checked"), false);

  const tool = bankTool();
  if (!tool) {
    t.skip("no native brindlefax-bank to read the record with");
    return;
  }
  const folder = mkdtempSync(join(tmpdir(), "brindlefax-results-"));
  try {
    for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text, "latin1");
    writeFileSync(join(folder, saved.name), saved.text);
    const stats = spawnSync(tool, ["stats", join(folder, saved.name), "--bank", folder, "--format", "csv"],
                            { encoding: "utf8" });
    assert.equal(stats.status, 0, stats.stderr);
    assert.equal(stats.stderr, "");
    // Each question's row: status, ..., answers, right, ..., the question text last.
    const rowOf = (id) => stats.stdout.split("\n").find((row) =>
      row.endsWith(`,Level ${levelOf(id)} question ${id.split(".")[1]}`))?.split(",");
    const same = first.id === second.id;
    assert.deepEqual(rowOf(first.id)?.slice(6, 8), same ? ["2", "1"] : ["1", "1"], stats.stdout);
    assert.deepEqual(rowOf(second.id)?.slice(6, 8), same ? ["2", "1"] : ["1", "0"], stats.stdout);
    assert.equal(rowOf(first.id)[0], "asked");
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// A browser whose storage for the site is full (some 190 runs of a long drill, or other pages of
// the site): the run's record cannot be stored, the page says so and still offers it.
test("a record that the full storage cannot take is said on the page and can still be downloaded",
     async () => {
  const page = await browser.newPage();
  await page.goto(server.url);
  await page.evaluate("localStorage.clear()");
  await page.goto(server.url + "?results=1");
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs, "the page");
  const filled = await page.evaluate(`(() => {
    let size = 1 << 20, count = 0;
    while (size >= 1) {
      try {
        localStorage.setItem("filler-" + count, "x".repeat(size));
        ++count;
      } catch (error) {
        size = Math.floor(size / 2);
      }
    }
    return count;
  })()`);
  assert.ok(filled > 0, "the storage took some filler before it was full");
  await openFolder(page, simpleSource(3));
  await goToMainMenu(page);
  await page.press("m");
  const question = await questionOnScreen(page);
  await page.press(question.right);
  await waitForText(page, "hint " + question.id);
  await page.press(" ");
  await questionOnScreen(page);
  await page.press("#");
  await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                     timeoutMs, "the main menu");
  await leaveByFinalReport(page);

  const note = await page.evaluate(`(() => { const n = document.getElementById("results-note");
                                              return { hidden: n.hidden, text: n.textContent,
                                                       role: n.getAttribute("role") }; })()`);
  assert.equal(note.hidden, false, "the page says the record was not kept");
  assert.match(note.text, /could not be kept in this browser \(this browser's storage for the page is full\)/);
  // Said with the end's own words, not by a live region of its own that would cut them short.
  assert.equal(note.role, null);
  assert.ok((await page.evaluate("document.getElementById('announcer').textContent")).includes(note.text));
  assert.equal(await page.evaluate("localStorage.getItem('brindlefax-results')"), null, "nothing stored");
  assert.equal(await page.evaluate("document.getElementById('download').textContent"),
               "Download results (1 run)");
  const saved = await downloadedResults(page);
  const records = saved.text.trimEnd().split("\n").map((line) => JSON.parse(line));
  assert.deepEqual(records.map((r) => [r.ended_by, r.answered]), [["final report", 1]]);

  // With room again (the filler cleared), the next record is stored with this one, and the note goes.
  await page.evaluate("for (const key of Object.keys(localStorage)) if (key.startsWith('filler-')) localStorage.removeItem(key)");
  await page.evaluate("document.getElementById('restart').click()");
  await goToMainMenu(page);
  await leaveByFinalReport(page);
  assert.equal(await page.evaluate("document.getElementById('results-note').hidden"), true);
  assert.equal(await page.evaluate("localStorage.getItem('brindlefax-results').trimEnd().split('\\n').length"), 2);
  await page.evaluate("localStorage.clear()");
});

test("a teacher's folder that names its subject shows it where the shipped bank shows OPERATING-SYSTEMS",
     async (t) => {
  const shows = async (files) => {
    const page = await openPage();
    await openFolder(page, files);
    await waitForText(page, "this Computer networks exercise has");
    await goToMainMenu(page);
    await waitForText(page, "subject:  ->>   COMPUTER-NETWORKS  << -");
  };
  await t.test("a source folder, packed in the page", async () => {
    const files = simpleSource(1);
    files["level1.txt"] = "# subject: Computer networks\n" + files["level1.txt"];
    await shows(files);
  });
  await t.test("a bank folder with its subject file", async () => {
    await shows({ ...damagedBank(() => {}), QIBSUBJECT: "Computer networks\n" });
  });
});
