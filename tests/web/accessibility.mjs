// The browser edition for every student, in headless chromium: axe-core's WCAG 2.1 A and AA
// audit at the menu, a question and the ended page; the screen's text in the accessibility tree
// and the live region's words; the keyboard path to the page's controls and back; blinking off
// for a browser that asks for reduced motion; the screen's size at a laptop's window and its box
// glyphs joined, from a screenshot.
//   node --test tests/web/accessibility.mjs     environment: BRINDLEFAX_WEB_DIR (the page,
//   default build-web), BRINDLEFAX_WEB_ARTIFACTS (where the screenshots go)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "./browser.mjs";
import { drillScreen, openingTexts } from "./drill_screen.mjs";
import { decodePng } from "./png.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const pageDir = resolve(process.env.BRINDLEFAX_WEB_DIR || join(root, "build-web"));
const artifacts = resolve(process.env.BRINDLEFAX_WEB_ARTIFACTS || join(pageDir, "test-artifacts"));
const axeSource = readFileSync(join(here, "node_modules", "axe-core", "axe.min.js"), "utf8");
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

// A page at the given window size (CSS pixels, device pixel ratio 1), before is run on its
// DevTools session before the page loads.
async function openPage({ width = 1024, height = 768, beforeLoad = async () => {} } = {}) {
  const page = await browser.newPage();
  // The tab in front, as a student's would be: a tab behind others has no focus to give.
  await page.call("Page.bringToFront");
  await page.call("Emulation.setDeviceMetricsOverride",
                  { width, height, deviceScaleFactor: 1, mobile: false });
  await beforeLoad(page);
  await page.goto(server.url);
  await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                     "the first drawing");
  return page;
}

const announced = (page) => page.evaluate("document.getElementById('announcer').textContent");

const { screenText, waitForText, goToMainMenu } = drillScreen("window.brindlefax", timeoutMs);

// A source folder of plain questions given to the folder button: "Level 1 question 2", its
// right choice "right 1.2" and wrong ones "wrong 1.2 a" and "wrong 1.2 b".
async function openSimpleFolder(page) {
  const files = {};
  for (let level = 1; level <= 4; ++level) {
    let text = "";
    for (let n = 1; n <= 3; ++n) {
      const id = `${level}.${n}`;
      text += `Q: Level ${level} question ${n}\nA: right ${id}\nW: wrong ${id} a\nW: wrong ${id} b\n` +
              `H: hint ${id}\n\n`;
    }
    files[`level${level}.txt`] = text;
  }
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

// The question on the screen: its text and its three choice rows ("1: right 1.2"), and the
// digits of its right and a wrong choice.
async function questionOnScreen(page) {
  return page.waitFor(`(() => {
    const rows = window.brindlefax.screen().text.map((r) => r.trimEnd());
    const title = rows.find((r) => /^Level \\d question \\d+$/.test(r));
    const choices = rows.filter((r) => /^[123]: /.test(r));
    if (!title || choices.length !== 3 || !rows.includes("Please enter choice 1, 2 or 3")) return null;
    const right = choices.find((r) => r.slice(3).startsWith("right "));
    const wrong = choices.find((r) => r.slice(3).startsWith("wrong "));
    return { title, choices, right: right[0], wrong: wrong[0] };
  })()`, timeoutMs, "a multiple-choice question");
}

async function audit(page) {
  await page.evaluate(axeSource);
  return page.evaluate(`axe.run(document, {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] },
  }).then((result) => result.violations.map((v) => ({
    id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.map((n) => n.html) })))`);
}

test("axe-core finds no WCAG 2.1 A or AA violation at the menu, a question and the end",
     async (t) => {
  // [what, window width, height, how to get there]
  const cases = [
    ["the menu", 1024, 768, async (page) => goToMainMenu(page)],
    ["the menu beside the controls", 1366, 657, async (page) => goToMainMenu(page)],
    ["a question", 1024, 768, async (page) => {
      await goToMainMenu(page);
      await page.press("m");
      await waitForText(page, "Please enter choice 1, 2 or 3");
    }],
    ["the ended page", 1024, 768, async (page) => {
      await goToMainMenu(page);
      await page.press("x");
      await waitForText(page, "Thanks for practicing.");
      await page.press(" ");
      await waitForText(page, "see easier material");
      await page.press(" ");
      await page.waitFor(`window.brindlefax.state().state === "ended"`, timeoutMs, "the end");
    }],
  ];
  for (const [what, width, height, reach] of cases) {
    await t.test(what, async () => {
      const page = await openPage({ width, height });
      await reach(page);
      await sleep(1200); // the screen's text and its announcement are in place
      const violations = await audit(page);
      assert.deepEqual(violations, [], JSON.stringify(violations, null, 2));
    });
  }
});

// The text of every node of the accessibility tree that a screen reader reads.
async function accessibleTexts(page) {
  await page.call("Accessibility.enable");
  const { nodes } = await page.call("Accessibility.getFullAXTree");
  return nodes.filter((node) => !node.ignored && node.role?.value === "StaticText")
    .map((node) => node.name?.value ?? "");
}

test("after M the accessibility tree holds the question and its three choices as text, the " +
     "canvas has a role and a label, and the live region says the question, then the verdict",
     async () => {
  const page = await openPage();
  await openSimpleFolder(page);
  await goToMainMenu(page);
  await page.press("m");
  const question = await questionOnScreen(page);
  await page.waitFor(`document.getElementById("announcer").textContent.includes(${JSON.stringify(question.title)})`,
                     timeoutMs, "the question's announcement");
  const texts = await accessibleTexts(page);
  for (const line of [question.title, ...question.choices, "Please enter choice 1, 2 or 3"])
    assert.ok(texts.includes(line), `${line} in ${JSON.stringify(texts)}`);
  // Said in the screen's order: the question, its choices, the prompt.
  const words = await announced(page);
  const order = [question.title, "Please enter choice 1, 2 or 3", ...question.choices]
    .map((line) => words.indexOf(line));
  assert.ok(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1])), words);

  const canvas = await page.evaluate(`(() => {
    const c = document.getElementById("screen");
    return { role: c.getAttribute("role"), label: c.getAttribute("aria-label") };
  })()`);
  // A text box: screen readers pass the keys of a focused text box on by themselves (Orca
  // takes a canvas "application" for embedded content and keeps its browse mode keys).
  assert.deepEqual(canvas, { role: "textbox", label: "Brindlefax screen" });

  // A wrong answer: the verdict line, the right answer and the review prompt.
  await page.press(question.wrong);
  await page.waitFor(`document.getElementById("announcer").textContent.includes("You missed this question.")`,
                     timeoutMs, "the verdict's announcement");
  const verdict = await announced(page);
  assert.match(verdict, /The answer was: right \d\.\d/);
  assert.ok(verdict.includes("Press any key to continue"), verdict);
  assert.ok(!verdict.includes(question.title), "the question is not said again: " + verdict);

  // The next question, answered right.
  await page.press(" ");
  const next = await questionOnScreen(page);
  await page.waitFor(`document.getElementById("announcer").textContent.includes(${JSON.stringify(next.title)})`,
                     timeoutMs, "the next question's announcement");
  await page.press(next.right);
  await page.waitFor(`document.getElementById("announcer").textContent.includes("Very Nice job. You got it right!")`,
                     timeoutMs, "the verdict's announcement");
});

test("a row is said without its decoration, with # in words, and a row of decoration not at all",
     async (t) => {
  const page = await openPage();
  // [row as the screen shows it, as it is said]
  const cases = [
    ["[H:hint S:Score #:Exit to Menu]   Question:", "[H:hint S:Score the number sign, #, or Home: Exit to Menu] Question:"],
    ["                        #", "the number sign, #, or Home"],
    ["Nifty response <<<<<<<<<<<<<<<<<<<<<<<", "Nifty response"],
    ["subject:  ->>   OPERATING-SYSTEMS  << -", "subject: OPERATING-SYSTEMS"],
    ["*        ***     Brindlefax    ***          *", "Brindlefax"],
    ["*********************************************", ""],
    ["/\\/\\/\\/\\/\\/\\", ""],
    ["A self-adjusted-difficulty educational game", "A self-adjusted-difficulty educational game"],
    ["Real_Easy Easy  Loaf Normal", "Real_Easy Easy Loaf Normal"],
  ];
  for (const [row, words] of cases) {
    await t.test(row, async () => {
      assert.equal(await page.evaluate(`brindlefaxSpokenLine(${JSON.stringify(row)})`), words);
    });
  }
});

test("a slider's marker is named by the label above it, its place on the scale and its step",
     async (t) => {
  const page = await openPage();
  const difficulty = "Real_Easy Easy  Loaf Normal Hard Tough Sweat Impossible";
  const speed = "WORMSPEED POKEY SLOW MEDIUM TROT SWIFT FAST LIGHTNING";
  // [labels, their first column, the marker's column, what is said]
  const cases = [
    [difficulty, 9, 8, "Difficulty: Real Easy, 1 of 8, left of the scale"],
    [difficulty, 9, 10, "Difficulty: Real Easy, 1 of 8, step 1 of 53, the left end"],
    [difficulty, 9, 15, "Difficulty: Real Easy, 1 of 8, step 6 of 53"],
    [difficulty, 9, 19, "Difficulty: Easy, 2 of 8, step 10 of 53"],
    [difficulty, 9, 32, "Difficulty: Normal, 4 of 8, step 23 of 53"],
    [difficulty, 9, 62, "Difficulty: Impossible, 8 of 8, step 53 of 53, the right end"],
    [speed, 10, 36, "Speed: MEDIUM, 4 of 8, step 27 of 53"],
    [speed, 10, 53, "Speed: FAST, 7 of 8, step 44 of 53"],
  ];
  for (const [labels, labelColumn, column, words] of cases) {
    await t.test(`${labels.slice(0, 9)} at column ${column}`, async () => {
      const said = await page.evaluate(`(() => {
        const cells = new Uint8Array(4000).fill(32);
        const labels = ${JSON.stringify(labels)};
        for (let i = 0; i < labels.length; ++i) cells[2 * (9 * 80 + ${labelColumn} - 1 + i)] = labels.charCodeAt(i);
        cells[2 * (11 * 80 + ${column} - 1)] = 24;
        const slider = brindlefaxSliderOf(brindlefaxScreenLines(cells), cells);
        return slider.what + ": " + slider.position;
      })()`);
      assert.equal(said, words);
    });
  }
});

test("a setting's new value is announced, the games say what they are once, not each frame",
     async (t) => {
  const page = await openPage();
  await goToMainMenu(page);
  await t.test("E, then B: the blink switch's new value", async () => {
    await page.press("e");
    await waitForText(page, "B: Toggle the blinking on or off");
    await page.press("b");
    await page.waitFor(`document.getElementById("announcer").textContent.includes("Blink has been turned OFF")`,
                       timeoutMs, "the switch's announcement");
    await page.press(" ");
    await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                       timeoutMs, "the main menu");
  });
  // [menu letter, what the region says, the key that starts the game's frames]
  const games = [["r", "RaceCar, a reaction game", " "], ["b", "Bomber, a reaction game", null],
                 ["a", "The submarine game, a reaction game", null]];
  for (const [letter, name, start] of games) {
    await t.test(name, async () => {
      // The menu said first (the step before ends there).
      await page.waitFor(`document.getElementById("announcer").textContent.includes("Please enter your choice")`,
                         timeoutMs, "the menu's announcement");
      // Each announcement made from here on, in order.
      await page.evaluate(`window.heard = [];
        window.hearing?.disconnect();
        window.hearing = new MutationObserver(() =>
          window.heard.push(document.getElementById("announcer").textContent));
        window.hearing.observe(document.getElementById("announcer"),
                               { childList: true, characterData: true, subtree: true })`);
      const drawsBefore = await page.evaluate("window.brindlefax.screen().draws");
      await page.press(letter);
      if (start) {
        await waitForText(page, "Press any key to begin.");
        await sleep(1200);
        await page.press(start);
      }
      await sleep(3000);
      const heard = await page.evaluate("window.heard");
      const draws = (await page.evaluate("window.brindlefax.screen().draws")) - drawsBefore;
      assert.ok(draws > 10, `the game drew ${draws} frames`);
      assert.ok(heard.length >= 1 && heard[0].startsWith(name), JSON.stringify(heard));
      assert.ok(heard[0].includes("M, multiple choice, puts the same questions without timing"),
                heard[0]);
      // Nothing more while the frames go on but a miss; a game that ended meanwhile has its
      // verdict said.
      for (const words of heard.slice(1)) {
        assert.ok(words.includes("Press any key to continue") || /^(Missed|You missed|A dud)/.test(words),
                  JSON.stringify(heard));
      }
      assert.ok(heard.length <= 3, `${heard.length} announcements for ${draws} frames`);
      // Back to the menu for the next game (RaceCar takes # only before its race).
      for (let tries = 0; ; ++tries) {
        await page.press("#");
        try {
          await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                             2000, "the main menu");
          break;
        } catch (error) {
          if (tries === 15) throw error;
        }
      }
    });
  }
});

test("Escape twice leaves the screen for the controls, each with a visible focus; Escape returns",
     async () => {
  const page = await openPage();
  await goToMainMenu(page);
  const focused = () => page.evaluate(`(() => {
    const e = document.activeElement;
    const shown = e.id === "folder" ? document.querySelector("label[for=folder]") : e;
    const style = getComputedStyle(shown);
    return { id: e.id || e.tagName, outline: style.outlineStyle === "none" ? 0 : parseFloat(style.outlineWidth) };
  })()`);
  assert.equal((await focused()).id, "screen");

  // A single Escape still reaches the program (the menu redraws on a key it does not take).
  const draws = await page.evaluate("window.brindlefax.screen().draws");
  await page.press("Escape");
  await page.waitFor(`window.brindlefax.screen().draws > ${draws}`, timeoutMs, "the menu's redraw");
  assert.equal((await focused()).id, "screen");

  await page.press("Escape");
  await page.press("Escape");
  const ids = [];
  for (let i = 0; i < 4; ++i) {
    const now = await focused();
    ids.push(now.id);
    assert.ok(now.outline >= 2, `a visible focus on ${now.id}: ${now.outline}`);
    if (i < 3) await page.press("Tab");
  }
  assert.deepEqual(ids, ["sound", "folder", "keep-results", "back"]);
  // Keys on the controls stay the page's: the menu did not move on.
  assert.equal((await page.evaluate("window.brindlefax.screen().text[24]")).trimEnd(),
               "Please enter your choice: (C, H, M, A, B, R, X or E)");

  // Escape on a control returns to the screen, and keys reach the program again.
  await page.press("Escape");
  assert.equal((await focused()).id, "screen");
  await page.press("e");
  await waitForText(page, "E: EasyListening: Toggle SOUNDS on/off");

  // So does the button Back to the screen (Enter on it).
  await page.press("Escape");
  await page.press("Escape");
  for (let i = 0; i < 3; ++i) await page.press("Tab");
  assert.equal((await focused()).id, "back");
  await page.press("Enter");
  assert.equal((await focused()).id, "screen");
  await page.press("x");
  await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                     timeoutMs, "the main menu");
});

test("Escape twice brings every control and note into sight at 1280x800 and at 200 % zoom",
     async (t) => {
  // [what, CSS width, CSS height, device pixels per CSS pixel]: 200 % zoom halves the window's
  // CSS size and doubles its pixel ratio.
  for (const [what, width, height, scale] of [["1280x800", 1280, 800, 1], ["200 % zoom", 640, 400, 2]]) {
    await t.test(what, async () => {
      const page = await browser.newPage();
      await page.call("Page.bringToFront");
      await page.call("Emulation.setDeviceMetricsOverride",
                      { width, height, deviceScaleFactor: scale, mobile: false });
      await page.goto(server.url);
      await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", timeoutMs,
                         "the first drawing");
      await goToMainMenu(page);
      await page.press("Escape");
      await page.press("Escape");
      await page.waitFor(`document.activeElement.id === "sound"`, timeoutMs, "the first control");
      const outside = await page.evaluate(`(() => {
        const items = document.querySelectorAll("#bar button, #bar label, #panel .note");
        return Array.from(items).filter((e) => e.getClientRects().length > 0 && !e.hidden)
          .map((e) => ({ id: e.id || e.textContent.slice(0, 30), r: e.getBoundingClientRect() }))
          .filter(({ r }) => r.top < 0 || r.bottom > window.innerHeight + 0.5 || r.left < 0 ||
                             r.right > window.innerWidth + 0.5)
          .map(({ id, r }) => id + " at " + Math.round(r.top) + ".." + Math.round(r.bottom));
      })()`);
      assert.deepEqual(outside, [], `out of sight in ${width}x${height}`);
      // Back on the screen, it is in sight again.
      await page.press("Escape");
      const top = await page.evaluate(`document.getElementById("screen").getBoundingClientRect().top`);
      assert.ok(top >= -0.5, `the screen's top at ${top}`);
    });
  }
});

test("the sound control is the drill's own switch and says truthfully whether sound is on",
     async () => {
  const page = await openPage();
  await goToMainMenu(page);
  const control = () => page.evaluate(`(() => {
    const b = document.getElementById("sound");
    return { text: b.textContent, pressed: b.getAttribute("aria-pressed"),
             note: document.getElementById("sound-note").textContent };
  })()`);
  const off = await control();
  assert.deepEqual([off.text, off.pressed], ["Sound: off", "false"]);
  assert.match(off.note, /^Sound is off: only the bell sounds\. .* turns it on\.$/);
  assert.ok(!(await page.evaluate("document.body.textContent")).includes("Sound starts with the first key"));

  await page.evaluate("document.getElementById('sound').click()");
  const on = await control();
  assert.deepEqual([on.text, on.pressed], ["Sound: on", "true"]);
  // The drill's E > sound now turns it off, and the control follows.
  await page.evaluate("document.getElementById('screen').focus()");
  await page.press("e");
  await waitForText(page, "E: EasyListening: Toggle SOUNDS on/off");
  await page.press("e");
  await waitForText(page, "Sound has been turned OFF");
  await page.waitFor(`document.getElementById("sound").textContent === "Sound: off"`, timeoutMs,
                     "the control to follow the drill");
  await page.press(" ");
  await page.press("e");
  await waitForText(page, "E: EasyListening: Toggle SOUNDS on/off");
  await page.press("e");
  await waitForText(page, "Sound has been turned ON");
  await page.waitFor(`document.getElementById("sound").getAttribute("aria-pressed") === "true"`,
                     timeoutMs, "the control to follow the drill");
});

// How many cells of the screen hold blinking text that is not blank, and the first of them.
async function blinkingOnScreen(page) {
  return page.evaluate(`(async () => {
    const s = window.brindlefax.screen();
    let blinking = 0, at = null;
    for (let row = 0; row < 25; ++row)
      for (let column = 0; column < 80; ++column)
        if ((s.attributes[row][column] & 0x80) && s.text[row][column] !== " ") {
          ++blinking;
          at = at || { row, column };
        }
    return { blinking, at };
  })()`);
}

// Whether the canvas showed ink in the cell at, sampled over several 250 ms blink phases.
async function inkSeen(page, at) {
  return page.evaluate(`(async () => {
    const { width, height } = window.brindlefax.screen().cell;
    const context = document.getElementById("screen").getContext("2d");
    const seen = new Set();
    for (let i = 0; i < 24; ++i) {
      const d = context.getImageData(${at.column} * width, ${at.row} * height, width, height).data;
      let ink = false;
      for (let p = 0; p < d.length; p += 4) if (d[p] + d[p + 1] + d[p + 2] > 0) ink = true;
      seen.add(ink);
      await new Promise((r) => setTimeout(r, 50));
    }
    return [...seen].sort();
  })()`);
}

test("with reduced motion asked for, the opening screens do not blink and the page says so",
     async (t) => {
  // [reduced motion asked for, whether blinking text blinks]
  for (const [reduce, blinks] of [[false, true], [true, false]]) {
    await t.test(reduce ? "reduced motion" : "no preference", async () => {
      const page = await openPage({ beforeLoad: (p) => p.call("Emulation.setEmulatedMedia", {
        features: [{ name: "prefers-reduced-motion", value: reduce ? "reduce" : "no-preference" }] }) });
      // Each opening screen's first blinking text, watched on the canvas over several phases.
      const looks = [];
      for (const text of openingTexts) {
        await waitForText(page, text);
        await sleep(300);
        const { at } = await blinkingOnScreen(page);
        if (at) looks.push(await inkSeen(page, at));
        await page.press(" ");
      }
      // The title's "PRESS THE RETURN KEY" at least has a blinking colour.
      assert.ok(looks.length > 0);
      for (const seen of looks) assert.deepEqual(seen, blinks ? [false, true] : [true]);
      assert.equal(await page.evaluate("document.getElementById('blink-note').hidden"), !reduce);
      if (reduce) {
        // The drill's own switch turns blinking on again.
        await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                           timeoutMs, "the main menu");
        await page.press("e");
        await waitForText(page, "B: Toggle the blinking on or off");
        await page.press("b");
        await waitForText(page, "Blink has been turned ON");
        await sleep(300);
        const { at } = await blinkingOnScreen(page);
        assert.ok(at, "the switch's prompt blinks");
        assert.deepEqual(await inkSeen(page, at), [false, true]);
      }
    });
  }
});

test("at 1366x657 the screen fills nine tenths of the height and its box glyphs join", async () => {
  const page = await openPage({ width: 1366, height: 657 });
  // A question of line and block glyphs, from a teacher's folder.
  const level = `Q: Box ${"\u2500".repeat(12)} and ${"\u2588".repeat(6)}\nA: right\nW: wrong a\n` +
                `W: wrong b\nH: hint\n\n`;
  await page.evaluate(`(() => {
    const transfer = new DataTransfer();
    for (let n = 1; n <= 4; ++n) transfer.items.add(new File([${JSON.stringify(level)}], "level" + n + ".txt"));
    const input = document.getElementById("folder");
    input.files = transfer.files;
    input.dispatchEvent(new Event("change"));
  })()`);
  await page.waitFor(`window.brindlefax.state().status.includes("folder")`, timeoutMs, "the new run");
  await goToMainMenu(page);
  await page.press("m");
  await waitForText(page, "Box ");
  await sleep(300);
  const box = await page.evaluate(`(() => {
    const r = document.getElementById("screen").getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height, cell: window.brindlefax.screen().cell,
             backing: [document.getElementById("screen").width, document.getElementById("screen").height] };
  })()`);
  assert.ok(box.height >= 0.9 * 657, JSON.stringify(box));
  assert.ok(box.top >= 0 && box.top + box.height <= 657 && box.left + box.width <= 1366, JSON.stringify(box));
  // Drawn for the device's pixels: no scaling to blur it.
  assert.deepEqual(box.backing, [box.width, box.height]);
  assert.deepEqual(box.backing, [80 * box.cell.width, 25 * box.cell.height]);

  const png = await page.screenshot();
  mkdirSync(artifacts, { recursive: true });
  writeFileSync(join(artifacts, "question-1366x657.png"), png);
  const shot = decodePng(png);
  assert.deepEqual([shot.width, shot.height], [1366, 657]);
  const screen = await page.evaluate("window.brindlefax.screen()");
  const row = screen.text.findIndex((r) => r.includes("Box "));
  const { width: cw, height: ch } = box.cell;
  const ink = (x, y) => shot.at(x, y).some((v) => v > 60);
  // [glyph run, its first column]: some pixel row of the run's cells is ink from its left edge to
  // its right edge, with no gap where two cells meet.
  for (const [what, text] of [["line", "\xc4".repeat(12)], ["blocks", "\xdb".repeat(6)]]) {
    const column = screen.text[row].indexOf(text);
    assert.ok(column >= 0, what);
    const left = Math.round(box.left) + column * cw;
    const right = left + text.length * cw;
    const top = Math.round(box.top) + row * ch;
    const joinedRows = [];
    for (let y = top; y < top + ch; ++y) {
      let whole = true;
      for (let x = left; x < right && whole; ++x) whole = ink(x, y);
      if (whole) joinedRows.push(y - top);
    }
    assert.ok(joinedRows.length > 0, `${what}: no pixel row is ink across the run`);
    if (what === "blocks") assert.equal(joinedRows.length, ch, "full blocks fill the cell's height");
    // Just outside the run: the background.
    assert.ok(!ink(left - Math.floor(cw / 2), top + joinedRows[0]), `${what}: ink before the run`);
  }
});
