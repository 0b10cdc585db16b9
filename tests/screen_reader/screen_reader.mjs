// A blind student takes the whole drill with a real screen reader: Orca at its default settings
// on chromium, under a virtual display, its speech logged (rig.mjs), real key presses. The walk
// goes from the page's load to "Brindlefax has ended." and Start again: the opening screens, a
// teacher's folder of plain questions answered right, wrong and too hard (more than 15), H, S
// and an unknown key, the review keys, the colour menu, the expanded controls with both sliders
// and the chirp, U with the access code, a game entered and left, the page's controls reached and
// left, X, and an end with the browser's storage full; then a SCORM package in a platform's frame,
// where the way past Orca's browse mode is said and works. After each key it checks what was spoken,
// from the speech log, and that the drill got the key, from the screen (DevTools).
//   node tests/screen_reader/screen_reader.mjs    environment: BRINDLEFAX_WEB_DIR (the
//   page, default build-web)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { serve } from "../web/browser.mjs";
import { drillScreen, openingTexts } from "../web/drill_screen.mjs";
import { simpleSource } from "../web/question_source.mjs";
import { missingTools, startRig } from "./rig.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const pageDir = resolve(process.env.BRINDLEFAX_WEB_DIR || join(root, "build-web"));
const timeoutMs = 30000;
// The most a verdict may take from the key to the start of its utterance.
const verdictWithinMs = 500;

const { screenText, waitForText } = drillScreen("window.brindlefax", timeoutMs);

// Where the screen reader cannot run, one line says why and the test is skipped (77).
const missing = missingTools();
if (missing) {
  console.log(`skipped: the screen reader test needs ${missing.join(", ")} (scripts/ensure-packages test, as root)`);
  process.exit(77);
}
let rig;
try {
  rig = await startRig();
} catch (error) {
  if (!error.skip) throw error;
  console.log("skipped: " + error.message);
  process.exit(77);
}
const server = await serve(pageDir);
let page;

before(async () => {
  page = await rig.browser.newPage();
  await page.call("Page.bringToFront");
});

after(async () => {
  await rig?.stop();
  await server?.close();
});

const said = (utterances) => utterances.map((u) => u.text).join(" ");
const includesAll = (texts) => (utterances) => texts.every((t) => said(utterances).includes(t));

// Presses a key and waits until what was said after it holds every text; resolves to the
// utterances since the key and the key's time.
async function press(key, texts, what = `${key}: ${texts.join(" / ")}`) {
  const mark = rig.speech.mark();
  const at = rig.key(key);
  const utterances = await rig.speech.waitFor(mark, what, includesAll(texts), timeoutMs);
  return { utterances, at };
}

async function focused() {
  return page.evaluate("document.activeElement && (document.activeElement.id || document.activeElement.tagName)");
}

// The multiple-choice question on the screen: its title, and the digits of its right and a
// wrong choice, as the screen shows them.
async function questionOnScreen() {
  return page.waitFor(`(() => {
    const rows = window.brindlefax.screen().text.map((r) => r.trimEnd());
    const title = rows.find((r) => /^Level \\d question \\d+$/.test(r));
    const choices = rows.filter((r) => /^[123]: /.test(r));
    if (!title || choices.length !== 3 || !rows.includes("Please enter choice 1, 2 or 3")) return null;
    return { title, choices, right: choices.find((r) => r.slice(3).startsWith("right "))[0],
             wrong: choices.find((r) => r.slice(3).startsWith("wrong "))[0] };
  })()`, timeoutMs, "a multiple-choice question");
}

async function openFolder(files) {
  await page.evaluate(`(() => {
    const transfer = new DataTransfer();
    for (const [name, text] of ${JSON.stringify(Object.entries(files))})
      transfer.items.add(new File([text], name, { type: "text/plain" }));
    const input = document.getElementById("folder");
    input.files = transfer.files;
    input.dispatchEvent(new Event("change"));
  })()`);
  await page.waitFor(`window.brindlefax.state().status.includes("folder")`, timeoutMs, "the folder's run");
}

// What the page says first inside another page's frame.
const frameStep = "In this frame, press Escape three times first, or Orca+A";
const menuPrompt = "Please enter your choice: (C, H, M, A, B, R, X or E)";
const atMenu = () => page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`,
                                  timeoutMs, "the main menu");

test("a blind student takes the whole drill with Orca, from the load to Start again", async (t) => {
  await t.test("on load Orca is in focus mode on the screen, and the opening screens are said", async () => {
    const mark = rig.speech.mark();
    await page.goto(server.url);
    await rig.speech.waitFor(mark, "the title screen", includesAll(["VARIABLE DIFFICULTY"]));
    assert.equal(await focused(), "screen");
    assert.ok(!said(rig.speech.since(mark)).includes(frameStep), "the page on its own: " + said(rig.speech.since(mark)));
    const folderMark = rig.speech.mark();
    await openFolder(simpleSource(6));
    assert.equal(await focused(), "screen", "a new run keeps the keys on the screen");
    // The opening screens, each said after its key, the instructions' "#" in words.
    await waitForText(page, openingTexts[0]);
    await rig.speech.waitFor(folderMark, "the folder's title screen", (u) => {
      const loaded = u.findIndex((x) => x.text.includes("questions at levels 1 to 4"));
      return loaded >= 0 && u.slice(loaded).some((x) => x.text.includes("VARIABLE DIFFICULTY"));
    });
    await press("space", ["see easier material"]);
    const instructions = await press("space", ["the number sign, #, or Home", "Good Luck!"]);
    assert.ok(!said(instructions.utterances).includes("No more"), "the key reached the drill");
    const menu = await press("space", [menuPrompt]);
    await atMenu();
    // Decoration is not said.
    assert.ok(!/\*\*\*|<<|>>/.test(said(menu.utterances)), said(menu.utterances));
    const debug = rig.debugLog();
    assert.match(debug, /Using focus mode because \[entry \| Brindlefax screen\]/);
  });

  await t.test("an unknown key at the menu reaches the drill, not Orca's browse mode", async () => {
    const { utterances } = await press("1", [menuPrompt]);
    assert.ok(!said(utterances).includes("heading"), said(utterances));
    await atMenu();
  });

  let rightAnswers = 0;
  let wrongAnswers = 0;
  let tooHard = 0;
  let rightAtLevel4 = 0;
  const verdictTimes = [];

  // One question answered with key (a digit or Return), the verdict and its order checked.
  async function answer(question, how) {
    const key = how === "too hard" ? "Return" : how === "right" ? question.right : question.wrong;
    const verdict = how === "too hard" ? "The correct answer was:" : how === "right"
      ? "Very Nice job." : "You missed this question.";
    const { utterances, at } = await press(key, [verdict, "Press any key to continue"]);
    const first = utterances.find((u) => u.text.includes(verdict));
    verdictTimes.push(first.at - at);
    const words = said(utterances);
    // The verdict, the right answer, then the hint, then the review prompt; one announcement.
    const id = question.title.match(/(\d) question (\d+)/).slice(1).join(".");
    if (how !== "too hard") {
      assert.ok(words.indexOf(verdict) < words.indexOf("hint " + id) &&
                words.indexOf("hint " + id) < words.indexOf("Press any key to continue"), words);
      if (how === "wrong") assert.ok(words.includes("The answer was: right " + id), words);
    } else {
      assert.ok(words.includes("The correct answer was: right " + id), words);
    }
    assert.equal(words.split(verdict).length - 1, 1, "one verdict: " + words);
    if (how === "right") ++rightAnswers;
    if (how === "wrong") ++wrongAnswers;
    if (how === "too hard") ++tooHard;
  }

  await t.test("questions answered right, wrong and too hard: verdict first, said once, in time", async () => {
    // The question's legend says "#" in words, whatever the punctuation setting.
    await press("m", ["Please enter choice 1, 2 or 3", "the number sign, #, or Home: Exit to Menu"]);
    for (let n = 0; n < 16; ++n) {
      const question = await questionOnScreen();
      // The level's last questions at level 4 are missed, so that the drill does not end.
      let how = ["right", "wrong", "right", "too hard"][n % 4];
      if (question.title.startsWith("Level 4") && how === "right" && rightAtLevel4 >= 3) how = "wrong";
      if (question.title.startsWith("Level 4") && how === "right") ++rightAtLevel4;
      await answer(question, how);
      // Any other key goes on to the next question, which is said with its choices.
      if (n === 15) break;
      const { utterances } = await press("space", ["Please enter choice 1, 2 or 3"]);
      const next = await questionOnScreen();
      for (const line of [next.title, ...next.choices])
        assert.ok(said(utterances).includes(line), `${line} in ${said(utterances)}`);
    }
    assert.ok(rightAnswers >= 5 && wrongAnswers >= 4 && tooHard >= 4, `${rightAnswers} ${wrongAnswers} ${tooHard}`);
    assert.ok(Math.max(...verdictTimes) <= verdictWithinMs, "verdict times: " + verdictTimes.join(", "));
    console.log(`verdicts said ${Math.min(...verdictTimes)} to ${Math.max(...verdictTimes)} ms after the key ` +
                `(${verdictTimes.length} answers)`);
  });

  await t.test("the review keys, then H, S and an unknown key say the question's shuffled choices", async () => {
    // At the review prompt of the last answer: A shows this question again.
    await press("a", ["Please press any key to continue:"]);
    await press("space", ["Hint:"]);
    await press("space", ["The Correct Answer was:"]);
    await press("space", ["Press any key to continue"]);
    await press("l", ["Please press any key to continue:"]);
    await press("space", ["Hint:"]);
    await press("space", ["The Correct Answer was:"]);
    await press("space", ["Press any key to continue"]);
    const question = (await press("space", ["Please enter choice 1, 2 or 3"]), await questionOnScreen());
    await press("h", ["hint:"]);
    const back = await press("space", ["The same question again, its choices shuffled:"]);
    const shuffled = await questionOnScreen();
    for (const line of shuffled.choices) assert.ok(said(back.utterances).includes(line), said(back.utterances));
    await press("s", ["Your current percentage score is:"]);
    await press("space", ["The same question again, its choices shuffled:"]);
    const unknown = await press("x", ["The choices were shuffled:"]);
    const after = await questionOnScreen();
    assert.equal(after.title, question.title);
    for (const line of after.choices) assert.ok(said(unknown.utterances).includes(line), said(unknown.utterances));
    // Home leaves for the menu as "#" does.
    await press("Home", [menuPrompt]);
    await atMenu();
  });

  await t.test("the colour menu, and the expanded controls with each switch's state", async () => {
    await press("c", ["Please Choose a display color by first letter:"]);
    await press("w", [menuPrompt]);
    const controls = await press("e", ["Please choose one of the following:"]);
    assert.match(said(controls.utterances), /B: Toggle the blinking on or off, now on/);
    assert.match(said(controls.utterances), /E: EasyListening: Toggle SOUNDS on\/off, now off/);
    assert.match(said(controls.utterances), /C: Chirp advises difficulty level: toggle on\/off, now off/);
    await press("c", ["Chirp (bell) has been turned ON"]);
    await press("space", [menuPrompt]);
  });

  await t.test("with the chirp on, each verdict is still said once, in time", async () => {
    await press("m", ["Please enter choice 1, 2 or 3"]);
    const before = verdictTimes.length;
    for (const how of ["right", "wrong"]) {
      const question = await questionOnScreen();
      await answer(question, how);
      await press("space", ["Please enter choice 1, 2 or 3"]);
    }
    const times = verdictTimes.slice(before);
    assert.ok(Math.max(...times) <= verdictWithinMs, "verdict times with the chirp: " + times.join(", "));
    await press("Home", [menuPrompt]);
  });

  await t.test("both sliders say their position by name at entry, on each arrow and at exit", async () => {
    for (const [key, what, setText] of [["d", "Difficulty", "Game DIFFICULTY has been set"],
                                        ["s", "Speed", "YOUR SPEED HAS NOW BEEN SET"]]) {
      await press("e", ["Please choose one of the following:"]);
      const entry = await press(key, [`${what}: `, " of 8"]);
      const start = said(entry.utterances).match(new RegExp(`${what}: ([\\w ]+), (\\d) of 8`));
      assert.ok(start, said(entry.utterances));
      // Each arrow moves the marker one step, and says where it stands now.
      // (A start target above the scale's top stands left of it: the first key brings it on.)
      const first = said(entry.utterances).match(/step (\d+) of 53/);
      let step = first ? Number(first[1]) : 0;
      for (const [arrow, by] of [["Right", 1], ["Right", 1], ["Right", 1], ["Left", -1]]) {
        const moved = await press(arrow, [`${what}: `]);
        assert.match(said(moved.utterances), new RegExp(`${what}: [\\w ]+, \\d of 8`));
        step = Math.min(Math.max(step + by, 1), 53);
        assert.ok(said(moved.utterances).includes(`step ${step} of 53`), said(moved.utterances));
      }
      const exit = await press("space", [setText, `${what}: `]);
      assert.match(said(exit.utterances), new RegExp(`${what}: [\\w ]+, \\d of 8`));
      await atMenu();
    }
  });

  await t.test("the access code is typed in a password field and never spoken", async () => {
    const mark = rig.speech.mark();
    await press("u", ["Please enter the parent/teacher secret access code:"]);
    await page.waitFor(`document.activeElement.id === "code-entry"`, timeoutMs, "the password field");
    rig.type("pelican");
    rig.key("Return");
    await waitForText(page, "Please enter your personal SECRET WORD");
    await rig.speech.waitFor(mark, "the secret word's screen", includesAll(["Please enter your personal SECRET WORD"]));
    assert.equal(await focused(), "screen");
    const words = said(rig.speech.since(mark)).toLowerCase();
    assert.ok(!words.includes("pelican"), words);
    // No letter of the code echoed on its own.
    for (const utterance of rig.speech.since(mark))
      assert.ok(!/^[pelican]$/i.test(utterance.text), `echoed: ${utterance.text}`);
    rig.type("owl");
    await press("Return", [menuPrompt]);
    await atMenu();
  });

  await t.test("a game is said once with how to leave it; a key it does not use fires nothing", async () => {
    const entry = await press("b", ["Bomber, a reaction game", "To leave it, press the number sign, #, or Home"]);
    assert.equal(said(entry.utterances).split("Bomber, a reaction game").length - 1, 1);
    await waitForText(page, "Press any key to release bomb");
    const refused = await press("2", ["That key does nothing in the game"]);
    assert.ok(!said(refused.utterances).includes("Your response time"), said(refused.utterances));
    assert.ok((await screenText(page)).includes("Press any key to release bomb"), "still flying");
    // Space drops a bomb: a pass flown without a hit is said as a miss (a hit, rarely, gives the
    // verdict, and any key goes on to the next question).
    const mark = rig.speech.mark();
    rig.key("space");
    const shot = await rig.speech.waitFor(mark, "the bomb's miss or hit", (u) =>
      /Missed: the bomb hit no digit\.|Press any key to continue/.test(said(u)), 60000);
    if (!said(shot).includes("Missed")) await press("space", ["Press any key to release bomb"]);
    await press("Home", [menuPrompt]);
    await atMenu();
    // The submarine: its torpedo's miss or dud is said, as a hit's verdict is.
    const sub = await press("a", ["The submarine game, a reaction game"]);
    assert.equal(said(sub.utterances).split("The submarine game").length - 1, 1);
    await waitForText(page, "Press a key to fire torpedo:");
    const fired = rig.speech.mark();
    rig.key("space");
    const outcome = await rig.speech.waitFor(fired, "the torpedo's end",
      (u) => /Missed\.|A dud|Press any key to continue/.test(said(u)), 60000);
    if (said(outcome).includes("Press any key to continue")) await press("space", ["Press a key to fire torpedo:"]);
    await press("Home", [menuPrompt]);
    await atMenu();
  });

  await t.test("the page's controls are reached and left, each move said", async () => {
    const mark = rig.speech.mark();
    rig.key("Escape");
    rig.key("Escape");
    await page.waitFor(`document.activeElement.id === "sound"`, timeoutMs, "the first control");
    await rig.speech.waitFor(mark, "the sound button and the controls' note",
                             includesAll(["Sound: off", "The page's controls."]));
    // The teacher's folder is open: the next control goes back to the built-in bank.
    await press("Tab", ["Back to the built-in bank"]);
    const back = await press("Escape", ["Back to the drill:", menuPrompt]);
    assert.ok(said(back.utterances).includes("Back to the drill:"));
    assert.equal(await focused(), "screen");
    await press("m", ["Please enter choice 1, 2 or 3"]);
    await press("Home", [menuPrompt]);
  });

  await t.test("X, the final report, the end said with Start again named, and Start again", async () => {
    await press("x", ["Thanks for practicing."]);
    await press("space", ["see easier material"]);
    const end = await press("space", ["Brindlefax has ended.", "Start again"]);
    assert.ok(said(end.utterances).includes("Your AVERAGE percentage SCORE was:"), said(end.utterances));
    await page.waitFor(`window.brindlefax.state().state === "ended"`, timeoutMs, "the end");
    await press("space", ["Brindlefax has ended.", "Start again"]);
    rig.key("Escape");
    rig.key("Escape");
    await page.waitFor(`document.activeElement.id === "restart"`, timeoutMs, "Start again, first of the controls");
    await press("Return", ["VARIABLE DIFFICULTY"]);
    assert.equal(await focused(), "screen");
    assert.equal((await page.evaluate("window.brindlefax.state()")).state, "running");
    // After a reload too the keys reach the drill, with no step of the screen reader's.
    await press("F5", ["VARIABLE DIFFICULTY"]);
    await waitForText(page, openingTexts[0]);
    const next = await press("space", ["see easier material"]);
    assert.ok(!said(next.utterances).includes("No more"), said(next.utterances));
    assert.equal(await focused(), "screen");
  });

  // The note that the record could not be kept comes at the end too: both are said, neither
  // cuts the other short.
  await t.test("with the browser's storage full, the end is said and so is the lost record", async () => {
    await page.evaluate(`(() => {
      const box = document.getElementById("keep-results");
      if (!box.checked) box.click();
      for (let size = 1 << 20, count = 0; size >= 1;) {
        try {
          localStorage.setItem("filler-" + count++, "x".repeat(size));
        } catch (error) {
          size = Math.floor(size / 2);
        }
      }
    })()`);
    try {
      await press("space", ["May you learn lots!"]);
      await press("space", [menuPrompt]);
      await atMenu();
      await press("x", ["Thanks for practicing."]);
      await press("space", ["see easier material"]);
      // The note within the end's words, Start again after it: a live region of its own would race
      // them.
      const end = await press("space", ["Brindlefax has ended.",
                                        "could not be kept in this browser (this browser's storage for the page is full)",
                                        "closed or reloaded. The button Start again"]);
      assert.ok(said(end.utterances).includes("Your AVERAGE percentage SCORE was:"), said(end.utterances));
    } finally {
      await page.evaluate("for (const key of Object.keys(localStorage)) if (key.startsWith('filler-')) localStorage.removeItem(key)");
    }
  });
});

// A learning platform: a real SCORM runtime (scorm-again, from the lock file) as the API of the
// window around the package's frame, the frame launched on a student's click, after the
// platform's page has loaded. There Orca starts in its browse mode, where letters would move among
// the page's parts: the first status line names the way out, and the way out works.
const platformPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Platform</title><script src="scorm12.js"></script>
<script>
  window.launch = () => {
    window.API = new Scorm12API({ logLevel: 5 });
    document.getElementById("sco").src = "v12/index.html";
  };
</script></head>
<body style="margin: 0"><iframe id="sco" width="1100" height="800" style="border: 0; display: block"></iframe></body></html>`;

test("in a platform's frame the way past Orca's browse mode is said once, first, and it works", async () => {
  const work = mkdtempSync(join(tmpdir(), "brindlefax-sr-frame-"));
  const site = join(work, "site");
  let platform;
  let framePage;
  try {
    const packed = spawnSync("python3", [join(root, "web/scorm_package.py"), pageDir, "1.2", work], { encoding: "utf8" });
    assert.equal(packed.status, 0, packed.stderr);
    const unpacked = spawnSync("python3", ["-m", "zipfile", "-e", packed.stdout.trim(), join(site, "v12")], { encoding: "utf8" });
    assert.equal(unpacked.status, 0, unpacked.stderr);
    copyFileSync(join(root, "tests/web/node_modules/scorm-again/dist/scorm12.js"), join(site, "scorm12.js"));
    writeFileSync(join(site, "platform.html"), platformPage);
    platform = await serve(site);
    await page.call("Page.close");
    framePage = await rig.browser.newPage();
    await framePage.call("Page.bringToFront");
    const frame = `document.getElementById("sco").contentWindow`;
    const inFrame = drillScreen(`${frame}.brindlefax`, timeoutMs);
    const loaded = rig.speech.mark();
    await framePage.goto(platform.url + "platform.html");
    await framePage.waitFor(`document.readyState === "complete"`, timeoutMs, "the platform's page");
    // The student clicks Launch once the platform's page is read out: a frame launched in the same
    // moment as the page's load is not read by Orca at all.
    await rig.speech.waitFor(loaded, "the platform's page", (u) => u.length > 0);
    await new Promise((done) => setTimeout(done, 1500));
    const mark = rig.speech.mark();
    await framePage.evaluate("launch()");
    await inFrame.waitForText(framePage, openingTexts[0]);
    // Heard with the first status line, before the first screen (Orca does not always say the
    // focused screen in a frame launched late).
    const first = await rig.speech.waitFor(mark, "the first status line with the step, then the first screen",
                                           includesAll([frameStep, "VARIABLE DIFFICULTY"]));
    const words = said(first);
    // A sentence of its own, not run into the status line's.
    assert.match(words, /Brindlefax: the built-in question bank\.\s+In this frame/u, words);
    assert.ok(words.indexOf(frameStep) < words.indexOf("VARIABLE DIFFICULTY"), words);
    const focusedInFrame = () => framePage.evaluate(`${frame}.document.activeElement.id`);
    assert.equal(await focusedInFrame(), "screen");
    // The step from the first focus: Escape twice to the controls, Escape back.
    rig.key("Escape");
    rig.key("Escape");
    await framePage.waitFor(`${frame}.document.activeElement.id === "sound"`, timeoutMs, "the first control");
    await rig.speech.waitFor(mark, "the controls' note", includesAll(["The page's controls."]));
    const back = rig.speech.mark();
    rig.key("Escape");
    await rig.speech.waitFor(back, "back on the screen", includesAll(["Back to the drill:", "Keys go to the drill"]));
    assert.equal(await focusedInFrame(), "screen");
    // Letters reach the drill now: the opening screens, and "m" at the menu gives the question.
    await press("space", ["see easier material"]);
    await press("space", ["Good Luck!"]);
    await press("space", [menuPrompt]);
    const question = await press("m", ["Please enter choice 1, 2 or 3"]);
    assert.ok(!said(question.utterances).includes("heading"), said(question.utterances));
    await inFrame.waitForText(framePage, "Please enter choice 1, 2 or 3");
    // Said once: not again when the focus came back to the screen.
    assert.equal(said(rig.speech.since(mark)).split(frameStep).length - 1, 1, said(rig.speech.since(mark)));
  } finally {
    await platform?.close();
    rmSync(work, { recursive: true, force: true });
  }
});
