// The SCORM packages in headless chromium, as a learning platform plays them and a teacher tries
// them: a teacher's question folder is built into both packages, each is unpacked beside a small
// page that holds a real SCORM runtime (scorm-again, from the lock file) as the platform's API and
// keeps the attempt as platforms do (its data model carried from one session to the next), and
// the package's launch page runs in a frame of it. Runs with right, wrong and too-hard answers, a
// completed drill, a closed tab taken up again, review mode, a passed attempt entered again, runs
// with no answer, a pass mark, two tabs on one attempt, a slow platform, the platform's faults,
// no platform at all, a small frame, and the packages' manifests, identifiers and zip entries.
//   node --test tests/web/scorm.mjs     environment: BRINDLEFAX_SCORM_DIR (where the packages
//   are built), BRINDLEFAX_BANK_TOOL (a native brindlefax-bank)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync,
         writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "./browser.mjs";
import { drillScreen, openingTexts } from "./drill_screen.mjs";
import { simpleSource } from "./question_source.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const out = resolve(process.env.BRINDLEFAX_SCORM_DIR || join(root, "build-web-scorm"));
const runtimeDir = join(root, "tests/web/node_modules/scorm-again/dist");
const timeoutMs = 20000;
const versions = ["12", "2004"];
const frame = `document.getElementById("sco").contentWindow`;
const drill = `${frame}.brindlefax`;

let work;
let built;
let site;
let server;
let browser;
let bankTool;

// The test folder names its subject, which the packages' title and names carry.
const subject = "Networks & routing";
const subjectInNames = "networks-routing";
// The pass mark of the packages packed again with --pass.
const passMark = 60;

function writeFolder(path, files) {
  mkdirSync(path, { recursive: true });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(path, name), text);
}

function webBuild(args) {
  return spawnSync(join(root, "scripts/web-build"), args, {
    encoding: "utf8", env: { ...process.env, BRINDLEFAX_JOBS: process.env.BRINDLEFAX_JOBS || "6" },
  });
}

const packageOf = (version, dir = out, name = subjectInNames) =>
  join(dir, `brindlefax-${name}-scorm${version}.zip`);

// A zip's entries: name, Unix mode and the system that made it; and the text of one of them.
function zipEntries(zip) {
  const listed = spawnSync("python3", ["-c", "import sys, zipfile, json; " +
    "print(json.dumps([[i.filename, i.external_attr >> 16, i.create_system] " +
    "for i in zipfile.ZipFile(sys.argv[1]).infolist()]))", zip], { encoding: "utf8" });
  assert.equal(listed.status, 0, listed.stderr);
  return JSON.parse(listed.stdout).map(([name, mode, system]) => ({ name, mode, system }));
}

function zipText(zip, name) {
  const read = spawnSync("python3", ["-c", "import sys, zipfile; " +
    "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())", zip, name],
                         { encoding: "utf8" });
  assert.equal(read.status, 0, read.stderr);
  return read.stdout;
}

function unpack(zip, into) {
  const unpacked = spawnSync("python3", ["-m", "zipfile", "-e", zip, into], { encoding: "utf8" });
  assert.equal(unpacked.status, 0, unpacked.stderr);
}

// Packs the built page again as a package of one version into dir (with scorm_package.py's
// arguments); returns the zip's path.
function packAgain(pageDir, version, dir, args = []) {
  mkdirSync(dir, { recursive: true });
  const packed = spawnSync("python3", [join(root, "web/scorm_package.py"), pageDir,
                                       version === "12" ? "1.2" : "2004", dir, ...args],
                           { encoding: "utf8" });
  assert.equal(packed.status, 0, packed.stderr);
  return packed.stdout.trim();
}

// The platform: the runtime of one version as the API of the window around the package's frame,
// made by launch(options) with the attempt as the platform holds it:
//   data: the data model to start from (scorm-again's loadFromJSON: status, entry, mode, credit,
//         mastery score, suspend data, interactions of earlier sessions)
//   fault: "refuse" (the session is already open, so the package's initialise is refused), "err"
//          (setting and committing answer false, with the code of a general fault) or "throw"
//          (they throw)
//   delayMs: every call of the API takes that long (the page waits for it, as for a platform's
//            server)
//   width, height: the frame's size (default 1100x800)
// Every call the package makes is noted in window.calls as [name, ...arguments].
const platformPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="scorm12.js"></script><script src="scorm2004.js"></script>
<script>
  const params = new URLSearchParams(location.search);
  const v12 = params.get("version") === "12";
  window.calls = [];
  window.finished = 0;
  window.launch = (options = {}) => {
    // The package's own pass decision is tested, not the runtime's override of 1.2 statuses.
    window.runtime = v12 ? new Scorm12API({ logLevel: 5, mastery_override: false })
                         : new Scorm2004API({ logLevel: 5 });
    runtime.on(v12 ? "LMSFinish" : "Terminate", () => { ++window.finished; });
    if (options.data) runtime.loadFromJSON(options.data);
    if (options.fault === "refuse") v12 ? runtime.LMSInitialize("") : runtime.Initialize("");
    const failing = ["LMSSetValue", "LMSCommit", "SetValue", "Commit"];
    const code = v12 ? "101" : "391";
    window[v12 ? "API" : "API_1484_11"] = new Proxy(runtime, { get(target, name) {
      const value = target[name];
      if (typeof value !== "function") return value;
      return (...args) => {
        calls.push([name, ...args]);
        if (options.delayMs) for (const until = performance.now() + options.delayMs; performance.now() < until;);
        if (failing.includes(name) && options.fault === "throw") throw new Error("the network is gone");
        if (failing.includes(name) && options.fault === "err") return "false";
        if (options.fault === "err" && (name === "LMSGetLastError" || name === "GetLastError")) return code;
        return value.apply(target, args);
      };
    } });
    const sco = document.getElementById("sco");
    sco.width = options.width || 1100;
    sco.height = options.height || 800;
    sco.src = (options.folder || "v" + params.get("version")) + "/index.html";
  };
</script></head>
<body style="margin: 0"><iframe id="sco" style="border: 0; display: block"></iframe></body></html>`;

before(async () => {
  work = mkdtempSync(join(tmpdir(), "brindlefax-scorm-"));
  writeFolder(join(work, "my-questions"), simpleSource(3, subject));
  const firstBuild = !existsSync(join(out, "brindlefax.wasm"));
  built = webBuild(["--questions", join(work, "my-questions"), "--scorm", out]);
  built.first = firstBuild;
  assert.equal(built.status, 0, built.stdout + built.stderr);
  bankTool = process.env.BRINDLEFAX_BANK_TOOL || join(out, "native", "brindlefax-bank");
  site = join(work, "site");
  for (const version of versions) {
    unpack(packageOf(version), join(site, "v" + version));
    unpack(packAgain(out, version, join(work, "passing"), ["--pass", String(passMark)]),
           join(site, "pass" + version));
  }
  for (const file of ["scorm12.js", "scorm2004.js"]) copyFileSync(join(runtimeDir, file), join(site, file));
  writeFileSync(join(site, "platform.html"), platformPage);
  server = await serve(site);
  browser = await launch({ windowSize: "1200,900" });
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Each attempt has a page of its own address on the platform, as platforms name the activity and
// attempt in it; two pages of one attempt share it.
let attempts = 0;

// touch: { ratio }, a tablet of that device pixel ratio, touch emulated.
async function openPackage(version, options = {}, touch = null) {
  const page = await browser.newPage();
  if (touch) {
    await page.call("Emulation.setDeviceMetricsOverride",
                    { width: 1024, height: 768, deviceScaleFactor: touch.ratio, mobile: true });
    await page.call("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  }
  await page.goto(`${server.url}platform.html?version=${version}&attempt=${options.attempt ?? ++attempts}`);
  await page.waitFor("typeof window.launch === 'function'", timeoutMs, "the platform page");
  await page.evaluate(`launch(${JSON.stringify(options)})`);
  await page.waitFor(`${drill} && ${drill}.screen().draws > 0`, timeoutMs, "the package's first drawing");
  // Keys go to the frame's screen, as a click on it would give them.
  await page.evaluate(`document.getElementById("sco").focus(); ${frame}.document.getElementById("screen").focus()`);
  return page;
}

const { screenText, waitForText, goToMainMenu } = drillScreen(drill, timeoutMs);

// The multiple-choice question on screen: its id ("2.3") and the digits of its choices.
async function questionOnScreen(page) {
  return page.waitFor(`(() => {
    const rows = ${drill}.screen().text.map((r) => r.trimEnd());
    const title = rows.find((r) => /^Level \\d question \\d+$/.test(r));
    if (!title || !rows.includes("Please enter choice 1, 2 or 3")) return null;
    const id = title[6] + "." + title.slice(title.lastIndexOf(" ") + 1);
    const digits = {};
    for (const r of rows) {
      if (r.slice(1, 3) !== ": ") continue;
      if (r.slice(3) === "right " + id) digits.right = r[0];
      if (r.slice(3) === "wrong " + id + " a") digits.b = r[0];
      if (r.slice(3) === "wrong " + id + " b") digits.c = r[0];
    }
    return digits.right && digits.b && digits.c ? { id, ...digits } : null;
  })()`, timeoutMs, "a multiple-choice question");
}

// Answers the questions as the plan says ("right", "b", "c", "too hard"), each passed at its
// review prompt; returns what was answered, in order.
async function answer(page, plan) {
  const given = [];
  for (const how of plan) {
    const question = await questionOnScreen(page);
    await page.press(how === "too hard" ? "Enter" : question[how]);
    await waitForText(page, how === "too hard" ? "The correct answer was:" : "hint " + question.id);
    given.push({ id: question.id, how });
    await page.press(" ");
  }
  return given;
}

const atMainMenu = (page) =>
  page.waitFor(`${drill}.screen().text[24].startsWith("Please enter your choice")`, timeoutMs,
               "the main menu");

// From a question: back to the menu, X, and the final report's screens to the end; returns the
// score the report showed.
async function finalReport(page, fromQuestion = true) {
  if (fromQuestion) await page.press("#");
  await atMainMenu(page);
  await page.press("x");
  await waitForText(page, "Thanks for practicing.");
  const score = Number((await screenText(page)).match(/Your AVERAGE percentage SCORE was: (\d+)/)[1]);
  await page.press(" ");
  await waitForText(page, "see easier material");
  await page.press(" ");
  await page.waitFor(`${drill}.state().state === "ended"`, timeoutMs, "the end");
  return score;
}

// The end line once the platform has the result (or the reason it has none).
const endLine = (page) =>
  page.waitFor(`(() => { const s = ${drill}.state(); return s.state === "ended" &&
    !s.status.includes("Sending the result") && s.status; })()`, timeoutMs, "the end line");

// The runtime's data model as plain values.
const dataModel = (page) => page.evaluate("JSON.parse(JSON.stringify(runtime.cmi))");

// What the platform keeps for the attempt's next session: the data model, entered again as
// platforms do (resumed after a suspend, else a new session of the same attempt).
function nextSession(cmi, version) {
  const data = JSON.parse(JSON.stringify(cmi));
  const core = version === "12" ? data.core : data;
  core.entry = core.exit === "suspend" ? "resume" : "";
  delete core.exit;
  delete core.session_time;
  delete data.total_time;
  if (version === "12") delete data.core.total_time;
  return data;
}

// The interactions of the data model in one shape for both versions.
function interactionsOf(cmi, version) {
  const list = cmi.interactions?.childArray ?? Object.values(cmi.interactions ?? {}).filter((i) => i?.id);
  return list.map((i) => ({
    id: i.id, type: i.type, response: version === "12" ? i.student_response : i.learner_response,
    correct: (i.correct_responses?.childArray ?? Object.values(i.correct_responses ?? {}))[0]?.pattern,
    result: i.result, latency: i.latency, time: version === "12" ? i.time : i.timestamp,
    description: i.description,
  }));
}

const statusOf = (cmi, version) => version === "12" ? cmi.core.lesson_status : cmi.completion_status;
const scoreOf = (cmi, version) => version === "12" ? cmi.core.score.raw : cmi.score.raw;
// The calls that change what the platform holds.
const changes = (calls) => calls.filter(([name]) =>
  ["LMSSetValue", "LMSCommit", "SetValue", "Commit"].includes(name));

// The page's uncaught exceptions, but for the one the program's end throws to stop its runtime.
const pageFaults = (page) =>
  page.consoleLines.filter((line) => line.startsWith("exception:") && !line.includes("ExitStatus"));

// The identifier characters SCORM 1.2 allows (letters, digits, "-" and "_", at most 255).
const scorm12Identifier = /^[A-Za-z0-9_-]{1,255}$/;
// Timespans as the runtime keeps them: hundredths cut to what they need ("00:00:00.3",
// "00:00:01"), as the data model allows.
const scorm12Timespan = /^\d\d:\d\d:\d\d(\.\d{1,2})?$/;
const scorm2004Timespan = /^PT\d+H\d+M\d+(\.\d{1,2})?S$/;

// An attempt finished in an earlier session: three answers, passed.
function passedAttempt(version, extra = {}) {
  const earlier = {};
  for (let i = 0; i < 3; ++i) earlier[i] = { id: `earlier-${i}`, type: "choice", result: "correct" };
  return version === "12"
    ? { core: { lesson_status: "passed", entry: "", score: { raw: "93", min: "0", max: "100" },
                ...extra }, interactions: earlier }
    : { completion_status: "completed", success_status: "passed", entry: "",
        score: { raw: "100", min: "0", max: "100", scaled: "1" }, interactions: earlier, ...extra };
}

test("a run with right, wrong and too-hard answers is in the platform's data model, each id a question the bank tool finds",
     async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version);
      // The bank is the teacher's, fixed, and the platform keeps the record: no folder to open,
      // no results box.
      for (const control of ['label[for="folder"]', 'label:has(#keep-results)', "#download", "#forget"])
        assert.equal(await page.evaluate(`${frame}.document.querySelector('${control}').hidden`), true, control);
      await goToMainMenu(page);
      await page.press("m");
      const given = await answer(page, ["right", "b", "too hard", "c", "right"]);
      const shownScore = await finalReport(page);
      assert.equal(await endLine(page),
                   `Brindlefax has ended.\nYour result went to the learning platform: ${shownScore} %.`);
      const state = await page.evaluate(`${drill}.state()`);
      assert.equal(state.platform, "", "the platform took every value");
      assert.equal(await page.evaluate(`${frame}.document.getElementById("restart").hidden`), true,
                   "a new attempt starts from the platform");
      assert.equal(await page.evaluate(`${frame}.localStorage.getItem("brindlefax-results")`), null);

      const cmi = await dataModel(page);
      const wrong = version === "12" ? "wrong" : "incorrect";
      if (version === "12") {
        assert.equal(cmi.core.lesson_status, "completed");
        assert.equal(Number(cmi.core.score.raw), shownScore);
        assert.equal(Number(cmi.core.score.max), 100);
        assert.match(cmi.core.session_time, scorm12Timespan);
        assert.equal(cmi.core.exit, "", "nothing left to take up");
      } else {
        assert.equal(cmi.completion_status, "completed");
        assert.equal(cmi.success_status, "unknown");
        assert.equal(Number(cmi.score.raw), shownScore);
        assert.equal(Number(cmi.score.scaled), shownScore / 100);
        assert.match(cmi.session_time, scorm2004Timespan);
        assert.equal(cmi.exit, "normal");
      }
      assert.equal(cmi.suspend_data, "");
      assert.equal(await page.evaluate("window.finished"), 1);

      const interactions = interactionsOf(cmi, version);
      assert.equal(interactions.length, given.length);
      interactions.forEach((interaction, i) => {
        const what = JSON.stringify({ interaction, given: given[i] });
        assert.match(interaction.id, /^QIB_hf[TEMH]-\d+-[0-9a-f]{16}$/, what);
        assert.match(interaction.id, scorm12Identifier, what);
        assert.equal(interaction.type, "choice", what);
        assert.equal(interaction.correct, "a", what);
        const expected = { right: ["correct", "a"], b: [wrong, "b"], c: [wrong, "c"],
                           "too hard": ["neutral", ""] }[given[i].how];
        assert.deepEqual([interaction.result, interaction.response ?? ""], expected, what);
        assert.match(interaction.latency, version === "12" ? scorm12Timespan : scorm2004Timespan, what);
        assert.match(interaction.time, version === "12" ? /^\d\d:\d\d:\d\d$/
                                                        : /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\dZ$/, what);
        if (version === "2004")
          assert.equal(interaction.description, `Level ${given[i].id[0]} question ${given[i].id.slice(2)}`, what);
        // The teacher's way back from the id to the question, checked by its hash.
        const [level, number] = given[i].id.split(".");
        const shown = spawnSync(bankTool, ["question", join(work, "my-questions"), interaction.id],
                                { encoding: "utf8" });
        assert.equal(shown.status, 0, shown.stderr);
        assert.ok(shown.stdout.includes(`, level ${level}, `), shown.stdout);
        assert.ok(shown.stdout.includes(`Question: Level ${level} question ${number}\n`), shown.stdout);
        assert.ok(shown.stdout.includes(`a (right): right ${given[i].id}\n`), shown.stdout);
      });
      // Nothing secret went to the platform.
      assert.ok(!JSON.stringify(cmi).toUpperCase().includes("PELICAN"));
      assert.deepEqual(pageFaults(page), []);
    });
  }
});

// From the main menu: multiple choice, first `wrong` answers wrong, then right answers until the
// completion screens, each passed with a key, reach the final report; returns its score.
async function completeTheDrill(page, wrong = 0) {
  await page.press("m");
  for (let step = 0, missed = 0; ; ++step) {
    assert.ok(step < 300, await screenText(page));
    const text = await screenText(page);
    if (text.includes("Thanks for practicing.")) break;
    const question = text.includes("Please enter choice 1, 2 or 3") ? await questionOnScreen(page) : null;
    const draws = await page.evaluate(`${drill}.screen().draws`);
    await page.press(!question ? " " : missed++ < wrong ? question.b : question.right);
    await page.waitFor(`${drill}.screen().draws > ${draws}`, timeoutMs, "the next screen");
    await new Promise((r) => setTimeout(r, 30));
  }
  return Number((await screenText(page)).match(/Your AVERAGE percentage SCORE was: (\d+)/)[1]);
}

test("a drill completed, every hardest question answered right, is passed", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version);
      await goToMainMenu(page);
      await completeTheDrill(page);
      await page.waitFor("window.finished === 1", timeoutMs, "the session's finish");
      const cmi = await dataModel(page);
      if (version === "12") {
        assert.deepEqual([cmi.core.lesson_status, Number(cmi.core.score.raw)], ["passed", 100]);
      } else {
        assert.deepEqual([cmi.completion_status, cmi.success_status, Number(cmi.score.raw), Number(cmi.score.scaled)],
                         ["completed", "passed", 100, 1]);
      }
      assert.ok(interactionsOf(cmi, version).every((i) => i.result === "correct"));
    });
  }
});

test("a tab closed in the middle suspends the attempt; the next session goes on where it was and scores the whole attempt",
     async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      // Given a first session: 2 right of 3, then the tab is closed at the next question.
      const first = await openPackage(version, { data: version === "12" ? { core: { entry: "ab-initio" } }
                                                                       : { entry: "ab-initio" } });
      await goToMainMenu(first);
      await first.press("m");
      const firstGiven = await answer(first, ["right", "b", "right"]);
      await questionOnScreen(first);
      await first.evaluate(`document.getElementById("sco").src = "about:blank"`);
      await first.waitFor("window.finished === 1", timeoutMs, "the first session's finish");
      const suspended = await dataModel(first);
      assert.equal(statusOf(suspended, version), "incomplete");
      assert.equal(version === "12" ? suspended.core.exit : suspended.exit, "suspend");
      assert.equal(scoreOf(suspended, version), "");
      assert.match(suspended.suspend_data, /^brindlefax-suspend 1;/);
      assert.ok(suspended.suspend_data.length < 4096);
      assert.ok(!suspended.suspend_data.toUpperCase().includes("PELICAN"));
      assert.equal(interactionsOf(suspended, version).length, 3);

      // When the platform opens the attempt again (resumed) and 2 of 4 are answered right.
      const second = await openPackage(version, { data: nextSession(suspended, version) });
      const question = await questionOnScreen(second);
      const shown = await screenText(second);
      for (const opening of openingTexts) assert.ok(!shown.includes(opening), shown);
      assert.match((await second.evaluate(`${drill}.state()`)).status,
                   /^Brindlefax: this attempt goes on where it was left, at level \d after 3 answers\.$/);
      assert.ok(question.id);
      const secondGiven = await answer(second, ["right", "c", "b", "right"]);
      const shownScore = await finalReport(second);

      // Then the final report and the platform have the whole attempt: 4 right of 7.
      assert.equal(shownScore, 57);
      assert.equal(await endLine(second), "Brindlefax has ended.\nYour result went to the learning platform: 57 %.");
      const cmi = await dataModel(second);
      assert.equal(Number(scoreOf(cmi, version)), 57);
      assert.equal(statusOf(cmi, version), "completed");
      const interactions = interactionsOf(cmi, version);
      assert.equal(interactions.length, firstGiven.length + secondGiven.length);
      assert.deepEqual(interactions.slice(0, 3), interactionsOf(suspended, version));
      assert.equal(cmi.suspend_data, "");
      assert.deepEqual(pageFaults(second), []);
    });
  }
});

test("a kept place the page cannot take up (another form, another bank) starts afresh and says so", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const kept = "brindlefax-suspend 9;level=4";
      const page = await openPackage(version, { data: version === "12"
        ? { core: { entry: "resume", lesson_status: "incomplete" }, suspend_data: kept }
        : { entry: "resume", completion_status: "incomplete", suspend_data: kept } });
      await waitForText(page, openingTexts[0]);
      assert.equal((await page.evaluate(`${drill}.state()`)).platform,
                   "The place kept for this attempt could not be taken up (it is not a form this " +
                   "page reads): the drill starts afresh.");
      await goToMainMenu(page);
      await page.press("m");
      assert.equal((await questionOnScreen(page)).id[0], "1", "a fresh run starts at level 1");
    });
  }
});

test("in review or browse mode, or without credit, nothing that changes the result is sent", async (t) => {
  const cases = (version) => version === "12"
    ? [["review", { lesson_mode: "review" }], ["browse", { lesson_mode: "browse" }],
       ["no credit", { credit: "no-credit" }]]
    : [["review", { mode: "review" }], ["browse", { mode: "browse" }], ["no credit", { credit: "no-credit" }]];
  const lines = {
    review: "The learning platform opened this attempt for review: this run is not reported to it.",
    browse: "The learning platform opened this activity to browse: this run is not reported to it.",
    "no credit": "The learning platform gives this attempt no credit: this run is not reported to it.",
  };
  for (const version of versions) {
    for (const [name, mode] of cases(version)) {
      await t.test(`SCORM ${version}: ${name}`, async () => {
        const page = await openPackage(version, { data: passedAttempt(version, mode) });
        const before = await dataModel(page);
        assert.equal((await page.evaluate(`${drill}.state()`)).platform, lines[name]);
        await goToMainMenu(page);
        await page.press("m");
        await answer(page, ["b", "c"]);
        await finalReport(page);
        assert.equal(await endLine(page), "Brindlefax has ended.\n" + lines[name]);
        await page.waitFor("window.finished === 1", timeoutMs, "the session's finish");
        assert.deepEqual(changes(await page.evaluate("window.calls")), []);
        const cmi = await dataModel(page);
        assert.deepEqual([statusOf(cmi, version), scoreOf(cmi, version), interactionsOf(cmi, version)],
                         [statusOf(before, version), scoreOf(before, version), interactionsOf(before, version)]);
      });
    }
  }
});

test("a passed attempt entered again keeps passed and its score; its new answers are added", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version, { data: passedAttempt(version) });
      await goToMainMenu(page);
      await page.press("m");
      await answer(page, ["b"]);
      assert.equal(await finalReport(page), 0);
      await endLine(page);
      const cmi = await dataModel(page);
      if (version === "12") {
        assert.deepEqual([cmi.core.lesson_status, cmi.core.score.raw], ["passed", "93"]);
      } else {
        assert.deepEqual([cmi.completion_status, cmi.success_status, cmi.score.raw, cmi.score.scaled],
                         ["completed", "passed", "100", "1"]);
      }
      const interactions = interactionsOf(cmi, version);
      assert.deepEqual(interactions.map((i) => i.id.startsWith("earlier-")), [true, true, true, false]);
      assert.equal(interactions[3].result, version === "12" ? "wrong" : "incorrect");
    });
  }
});

test("a run that ends with no answer leaves the attempt incomplete, after X or the lockout", async (t) => {
  for (const version of versions) {
    for (const end of ["X", "lockout"]) {
      await t.test(`SCORM ${version}: ${end}`, async () => {
        const page = await openPackage(version);
        await goToMainMenu(page);
        if (end === "X") {
          await page.press("x");
          await waitForText(page, "Thanks for practicing.");
          await page.press(" ");
          await waitForText(page, "see easier material");
          await page.press(" ");
        } else {
          await lockOut(page);
        }
        assert.equal(await endLine(page), "Brindlefax has ended.\nNothing was answered: the attempt stays incomplete.");
        await page.waitFor("window.finished === 1", timeoutMs, "the session's finish");
        const cmi = await dataModel(page);
        assert.deepEqual([statusOf(cmi, version), scoreOf(cmi, version)], ["incomplete", ""]);
        if (version === "2004") assert.equal(cmi.success_status, "unknown");
      });
    }
  }
});

// Six wrong access codes from the main menu: the lockout ends the run.
async function lockOut(page) {
  for (let entry = 1; entry <= 6; ++entry) {
    await atMainMenu(page);
    await page.press("u");
    await waitForText(page, "Please enter the parent/teacher secret access code:");
    for (const key of "owl") await page.press(key);
    await page.press("Enter");
    if (entry === 6) break;
    await waitForText(page, "Sorry that is not the correct access code");
    await page.press(" ");
  }
  await page.waitFor(`${drill}.state().state === "ended"`, timeoutMs, "the lockout");
}

test("the access-code lockout ends the session completed, with the score so far, and says to start again from the platform",
     async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version);
      await goToMainMenu(page);
      await page.press("m");
      await answer(page, ["right", "b"]);
      await page.press("#");
      await lockOut(page);
      assert.ok((await screenText(page)).includes("Terminating.  Start again from the learning platform"),
                await screenText(page));
      assert.equal(await endLine(page), "Brindlefax has ended.\nYour result went to the learning platform: 50 %.");
      const cmi = await dataModel(page);
      if (version === "12") {
        assert.deepEqual([cmi.core.lesson_status, Number(cmi.core.score.raw)], ["completed", 50]);
      } else {
        assert.deepEqual([cmi.completion_status, cmi.success_status, Number(cmi.score.raw)],
                         ["completed", "unknown", 50]);
      }
      assert.equal(interactionsOf(cmi, version).length, 2);
      assert.equal(await page.evaluate("window.finished"), 1);
    });
  }
});

test("a pass mark set when building is the platform's, and the score decides success", async (t) => {
  for (const version of versions) {
    const xml = readFileSync(join(site, "pass" + version, "imsmanifest.xml"), "utf8");
    // The platform takes the pass mark from the manifest, as platforms do.
    const mark = version === "12" ? xml.match(/<adlcp:masteryscore>(\d+)<\/adlcp:masteryscore>/)?.[1]
      : xml.match(/satisfiedByMeasure="true">\s*<imsss:minNormalizedMeasure>([\d.]+)</)?.[1];
    assert.equal(Number(mark), version === "12" ? passMark : passMark / 100, xml);
    for (const [plan, score, success] of [[["right", "right", "b"], 67, "passed"],
                                          [["right", "b", "c"], 33, "failed"]]) {
      await t.test(`SCORM ${version}: ${score} %`, async () => {
        const page = await openPackage(version, {
          folder: "pass" + version,
          data: version === "12" ? { student_data: { mastery_score: mark } } : { scaled_passing_score: mark },
        });
        await goToMainMenu(page);
        await page.press("m");
        await answer(page, plan);
        assert.equal(await finalReport(page), score);
        assert.equal(await endLine(page), "Brindlefax has ended.\nYour result went to the learning platform: " +
                     score + " %" + (success === "passed" ? ", passed." : `, below the pass mark of ${passMark} %.`));
        const cmi = await dataModel(page);
        if (version === "12") {
          assert.deepEqual([cmi.core.lesson_status, Number(cmi.core.score.raw)], [success, score]);
        } else {
          assert.deepEqual([cmi.completion_status, cmi.success_status, Number(cmi.score.scaled)],
                           ["completed", success, score / 100]);
          // The package decided it too, not only the runtime.
          assert.ok((await page.evaluate("window.calls")).some(([name, element, value]) =>
            name === "SetValue" && element === "cmi.success_status" && value === success));
        }
      });
    }
    // A drill completed below the pass mark (many misses first): the drill passes it, and so does
    // a 1.2 platform; a 2004 platform judges success from the score, and the end line says so.
    await t.test(`SCORM ${version}: completed below the pass mark`, async () => {
      const page = await openPackage(version, {
        folder: "pass" + version,
        data: version === "12" ? { student_data: { mastery_score: mark } } : { scaled_passing_score: mark },
      });
      await goToMainMenu(page);
      const score = await completeTheDrill(page, 20);
      assert.ok(score < passMark, String(score));
      await page.press(" ");
      await waitForText(page, "see easier material");
      await page.press(" ");
      const line = await endLine(page);
      const cmi = await dataModel(page);
      const sent = (await page.evaluate("window.calls")).filter(([name, element]) =>
        name.endsWith("SetValue") && element === (version === "12" ? "cmi.core.lesson_status" : "cmi.success_status"));
      // (After the start's incomplete, in 1.2.)
      assert.deepEqual(sent.map((c) => c[2]).filter((value) => value !== "incomplete"), ["passed"]);
      if (version === "12") {
        assert.equal(cmi.core.lesson_status, "passed");
        assert.equal(line, `Brindlefax has ended.\nYour result went to the learning platform: ${score} %, passed.`);
      } else {
        assert.equal(cmi.success_status, "failed");
        assert.equal(line, `Brindlefax has ended.\nYour result went to the learning platform: ${score} %, ` +
                           `below the pass mark of ${passMark} %.`);
      }
    });
  }
});

test("a second tab on the same attempt says so at once and reports nothing; the first goes on", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const data = version === "12" ? { core: { student_id: "s1", entry: "ab-initio" } }
                                    : { learner_id: "s1", entry: "ab-initio" };
      const attempt = "two-tabs-" + version;
      const first = await openPackage(version, { data, attempt });
      await goToMainMenu(first);
      await first.press("m");
      await answer(first, ["right"]);

      const second = await openPackage(version, { data, attempt });
      const said = await second.waitFor(`${drill}.state().platform`, timeoutMs, "the second tab's line");
      assert.equal(said, "This attempt is open in another tab or window: this page reports nothing " +
                         "to the learning platform. Go on in the other one.");
      await goToMainMenu(second);
      await second.press("m");
      await answer(second, ["b", "c"]);
      await finalReport(second);
      assert.equal(await endLine(second), "Brindlefax has ended.\nThis run was not reported: this " +
                                          "attempt is open in another tab or window.");
      assert.deepEqual(await second.evaluate("window.calls"), [], "not even a session");

      // The first tab's answers are the attempt's.
      await answer(first, ["right"]);
      assert.equal(await finalReport(first), 100);
      await endLine(first);
      const cmi = await dataModel(first);
      assert.deepEqual(interactionsOf(cmi, version).map((i) => i.result), ["correct", "correct"]);
      assert.equal(Number(scoreOf(cmi, version)), 100);
      assert.equal((await first.evaluate(`${drill}.state()`)).platform, "");
    });
  }
});

test("a platform that takes 300 ms a call does not delay the verdict's drawing", async (t) => {
  const callMs = 300;
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version, { delayMs: callMs });
      await goToMainMenu(page);
      await page.press("m");
      // In the frame: the time from the key to the verdict on the canvas (drawn in the key's own
      // handler), and to the next frame, which shows it.
      await page.evaluate(`(() => {
        const win = ${frame};
        win.verdictTimes = [];
        let start = 0;
        win.addEventListener("keydown", () => { start = performance.now(); }, true);
        win.addEventListener("keydown", () => {
          const text = win.brindlefax.screen().text.join("\\n");
          if (!text.includes("You got it right!") && !text.includes("You missed this question.")) return;
          const drawnMs = performance.now() - start;
          requestAnimationFrame(() => win.verdictTimes.push({ drawnMs, frameMs: performance.now() - start }));
        });
      })()`);
      for (const how of ["right", "b", "right"]) {
        // Each key when the platform has caught up, so that a call still running from the answer
        // before does not count against this one.
        await page.waitFor(`${drill}.state().platformPending === 0`, 30000, "the platform's calls");
        const question = await questionOnScreen(page);
        await page.press(question[how]);
        await waitForText(page, "hint " + question.id);
        await page.press(" ");
      }
      const times = await page.waitFor(`${frame}.verdictTimes.length === 3 && ${frame}.verdictTimes`,
                                       timeoutMs, "three verdicts");
      console.log(`SCORM ${version}, a platform of ${callMs} ms a call: key to verdict drawn ` +
                  times.map((x) => x.drawnMs.toFixed(1)).join(", ") + " ms; to the next frame " +
                  times.map((x) => x.frameMs.toFixed(1)).join(", ") + " ms");
      for (const { drawnMs, frameMs } of times) {
        assert.ok(drawnMs < callMs / 2, `drawn ${drawnMs} ms after the key`);
        assert.ok(frameMs < callMs, `shown ${frameMs} ms after the key`);
      }
      // And every answer reached the platform.
      await page.waitFor(`${drill}.state().platformPending === 0`, 30000, "the platform's calls");
      assert.deepEqual(interactionsOf(await dataModel(page), version).map((i) => i.result),
                       ["correct", version === "12" ? "wrong" : "incorrect", "correct"]);
    });
  }
});

test("a platform that refuses, errs or throws: the drill goes on and one line names the platform's own error",
     async (t) => {
  // [fault, what is done to the platform during the run, the line, the code it names]
  const refusal = /^The learning platform did not take the result \(error (\d+): (.+)\)\.$/;
  // Its session refused at the start: no result was sent yet.
  const noSession = /^The learning platform did not open a session \(error (\d+): (.+)\): this run is not reported to it\.$/;
  const cases = (version) => [
    ["refuse", null, noSession, "runtime"],
    ["err", null, refusal, version === "12" ? "101" : "391"],
    // The platform's own session ends under the run (a real refusal of every later value; the
    // SCORM 1.2 runtime takes values after its finish).
    ...(version === "2004" ? [["", "finish", refusal, "runtime"]] : []),
    ["throw", null, /^The learning platform did not take the result \(its interface failed: the network is gone\)\.$/],
  ];
  for (const version of versions) {
    for (const [fault, during, line, code] of cases(version)) {
      await t.test(`SCORM ${version}: ${fault || during}`, async () => {
        const page = await openPackage(version, { fault });
        await goToMainMenu(page);
        await page.press("m");
        if (during === "finish") {
          await answer(page, ["right"]);
          await page.evaluate(version === "12" ? "runtime.LMSFinish('')" : "runtime.Terminate('')");
        }
        await answer(page, ["b", "right"]);
        const said = await page.waitFor(`${drill}.state().platformPending === 0 && ${drill}.state().platform`,
                                        timeoutMs, "the platform's line");
        const matched = said.match(line);
        assert.ok(matched, said);
        // The code and its text are the platform's own.
        if (code) {
          const expected = code === "runtime" ? String(await page.evaluate("runtime.lastErrorCode")) : code;
          assert.equal(matched[1], expected);
          assert.equal(matched[2], await page.evaluate(
            `runtime.${version === "12" ? "LMSGetErrorString" : "GetErrorString"}("${expected}")`));
        }
        assert.equal((await page.evaluate(`${drill}.state()`)).state, "running");
        await questionOnScreen(page);
        assert.deepEqual(pageFaults(page), []);
      });
    }
  }
});

test("with no platform the page says once that the run is not reported, and again at the end", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await browser.newPage();
      await page.goto(`${server.url}v${version}/index.html`);
      const inPage = "window.brindlefax";
      await page.waitFor(`${inPage} && ${inPage}.screen().draws > 0`, timeoutMs, "the first drawing");
      assert.equal((await page.evaluate(`${inPage}.state()`)).platform,
                   "No learning platform was found: this run is not reported to one.");
      assert.equal(await page.evaluate(`document.querySelector("label:has(#keep-results)").hidden`), true);
      const { goToMainMenu: toMenu, waitForText: waitInPage } = drillScreen(inPage, timeoutMs);
      await toMenu(page);
      await page.press("x");
      await waitInPage(page, "Thanks for practicing.");
      await page.press(" ");
      await waitInPage(page, "see easier material");
      await page.press(" ");
      assert.equal(await page.waitFor(`${inPage}.state().state === "ended" && ${inPage}.state().status`, timeoutMs),
                   "Brindlefax has ended.\nThis run was not reported to a learning platform: none was found.");
    });
  }
});

test("in a 900x500 frame the screen, its status and the platform's line show without scrolling", async (t) => {
  // With a keyboard, and by touch (the keys beside the screen), on a screen of 1 and 2 device
  // pixels a CSS pixel.
  const devices = [["a keyboard", null], ["touch", { ratio: 1 }], ["touch", { ratio: 2 }]];
  for (const version of versions) for (const [input, touch] of devices) {
    await t.test(`SCORM ${version}, ${input}${touch ? " at " + touch.ratio + "x" : ""}`, async () => {
      const page = await openPackage(version, { fault: "err", width: 900, height: 500 }, touch);
      if (touch) assert.equal(await page.evaluate(`${frame}.document.getElementById("touch").hidden`), false);
      await goToMainMenu(page);
      await page.press("m");
      await answer(page, ["right"]);
      await page.waitFor(`${drill}.state().platform !== ""`, timeoutMs, "the platform's line");
      const layout = await page.evaluate(`(() => {
        const doc = ${frame}.document;
        const box = (id) => { const r = doc.getElementById(id).getBoundingClientRect();
                              return { top: r.top, bottom: r.bottom, left: r.left, right: r.right }; };
        return { width: ${frame}.innerWidth, height: ${frame}.innerHeight, scrolled: ${frame}.scrollY,
                 scrollWidth: doc.documentElement.scrollWidth,
                 screen: box("screen"), status: box("status"), platform: box("platform") };
      })()`);
      // (The page's other controls may follow below, out of sight.)
      const what = JSON.stringify(layout);
      assert.ok(layout.scrolled === 0 && layout.scrollWidth <= layout.width, what);
      for (const part of [layout.screen, layout.status, layout.platform])
        assert.ok(part.top >= 0 && part.bottom <= layout.height && part.left >= 0 && part.right <= layout.width, what);
      // The screen still takes most of the frame.
      assert.ok(layout.screen.right - layout.screen.left >= 0.6 * layout.width, what);
    });
  }
});

test("each package's manifest is well-formed, its identifiers its own and its file list the zip's",
     async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "platform.html?version=12");
  for (const version of versions) {
    const names = zipEntries(packageOf(version)).map((e) => e.name);
    const xml = readFileSync(join(site, "v" + version, "imsmanifest.xml"), "utf8");
    const manifest = await page.evaluate(`(() => {
      const doc = new DOMParser().parseFromString(${JSON.stringify(xml)}, "application/xml");
      if (doc.getElementsByTagName("parsererror").length > 0) return { error: doc.documentElement.textContent };
      const all = (tag) => Array.from(doc.getElementsByTagNameNS("*", tag));
      const resource = all("resource")[0];
      return {
        root: doc.documentElement.localName, namespace: doc.documentElement.namespaceURI,
        identifiers: Array.from(doc.querySelectorAll("[identifier]")).map((e) => e.getAttribute("identifier")),
        organisations: all("organization").length, items: all("item").length, resources: all("resource").length,
        scormType: resource.getAttribute("adlcp:scormtype") ?? resource.getAttribute("adlcp:scormType"),
        href: resource.getAttribute("href"), files: all("file").map((f) => f.getAttribute("href")),
        schemaversion: all("schemaversion")[0]?.textContent,
        titles: all("title").map((t) => t.textContent),
        defaultOrganisation: all("organizations")[0].getAttribute("default"),
        itemRef: all("item")[0].getAttribute("identifierref"), resourceId: resource.getAttribute("identifier"),
        passMarks: all("masteryscore").length + all("sequencing").length,
      };
    })()`);
    assert.equal(manifest.error, undefined, manifest.error);
    assert.equal(manifest.root, "manifest");
    assert.equal(manifest.namespace, version === "12" ? "http://www.imsproject.org/xsd/imscp_rootv1p1p2"
                                                      : "http://www.imsglobal.org/xsd/imscp_v1p1");
    assert.equal(manifest.schemaversion, version === "12" ? "1.2" : "2004 4th Edition");
    assert.deepEqual([manifest.organisations, manifest.items, manifest.resources], [1, 1, 1]);
    assert.deepEqual(manifest.titles, Array(2).fill(`Brindlefax: a drill in ${subject}`));
    assert.equal(new Set(manifest.identifiers).size, manifest.identifiers.length, manifest.identifiers.join(" "));
    for (const id of manifest.identifiers) assert.match(id, new RegExp(`^brindlefax-${subjectInNames}-[0-9a-f]{12}-`));
    assert.equal(manifest.scormType, "sco");
    assert.equal(manifest.itemRef, manifest.resourceId);
    assert.ok(manifest.identifiers.includes(manifest.defaultOrganisation));
    assert.equal(manifest.passMarks, 0, "no pass mark unless one is set");
    assert.equal(names[0], "imsmanifest.xml");
    assert.deepEqual([...manifest.files].sort(), names.filter((n) => n !== "imsmanifest.xml").sort());
    assert.ok(manifest.files.includes(manifest.href));
  }
});

test("two banks' packages have identifiers and names of their own; the same bank keeps its own", () => {
  // Another bank in a copy of the built page: another subject, the same question counts.
  const other = join(work, "other-page");
  cpSync(out, other, { recursive: true, filter: (path) => !path.includes("/native") && !path.includes("/emscripten") });
  const otherSource = join(work, "other-questions");
  writeFolder(otherSource, simpleSource(3, "Databases"));
  rmSync(join(other, "bank"), { recursive: true });
  const packed = spawnSync(bankTool, ["pack", otherSource, join(other, "bank")], { encoding: "utf8" });
  assert.equal(packed.status, 0, packed.stderr);
  const identifiers = (zip) => [...zipText(zip, "imsmanifest.xml").matchAll(/identifier(?:ref)?="([^"]+)"/g)]
    .map((m) => m[1]);
  for (const version of versions) {
    const ours = identifiers(packageOf(version));
    const again = identifiers(packAgain(out, version, join(work, "again")));
    const theirs = identifiers(packAgain(other, version, join(work, "others")));
    assert.deepEqual(again, ours, "the same bank, the same identifiers");
    for (const id of theirs) assert.ok(!ours.includes(id), `${id} is in both`);
    assert.ok(existsSync(packageOf(version, join(work, "others"), "databases")));
    // The launch page names its own package (the attempt's lock).
    assert.ok(zipText(packageOf(version), "index.html").includes(
      `<meta name="brindlefax-package-id" content="${ours[0]}">`));
  }
});

test("every entry of every package is readable by all", () => {
  for (const zip of [...versions.map((v) => packageOf(v)),
                     ...versions.map((v) => packageOf(v, join(work, "passing")))]) {
    for (const entry of zipEntries(zip)) {
      const folder = entry.name.endsWith("/");
      assert.equal(entry.mode, folder ? 0o40755 : 0o100644, `${zip} ${entry.name} ${entry.mode.toString(8)}`);
      assert.equal(entry.system, 3, `${entry.name}: made on Unix, so that its mode is taken`);
    }
  }
});

test("the build is quiet: a line before a first build, then where the page and the packages are",
     () => {
  assert.equal(built.stderr, "");
  assert.deepEqual(built.stdout.trimEnd().split("\n"), [
    ...(built.first ? ["Building the browser edition (the first build takes a few minutes)..."] : []),
    `The page is in ${out}; serve it with: scripts/web-serve ${out}`,
    `The SCORM packages: ${packageOf("12")} and ${packageOf("2004")}`,
  ]);
});

test("a pass mark that is not a percentage stops the build at once", () => {
  for (const [args, message] of [
    [["--scorm", "--pass", "0"], "web-build: the pass mark is a whole percentage 1..100, not 0"],
    [["--scorm", "--pass", "eighty"], "web-build: the pass mark is a whole percentage 1..100, not eighty"],
    [["--pass", "80"], "web-build: --pass is the SCORM packages' pass mark: add --scorm"],
  ]) {
    const run = webBuild([...args, join(work, "never-built")]);
    assert.equal(run.status, 2, run.stderr);
    assert.equal(run.stderr.trim(), message);
    assert.equal(existsSync(join(work, "never-built")), false);
  }
});

test("a question folder with errors builds no package and gets pack's own messages", async () => {
  const folder = join(work, "broken");
  const files = simpleSource(2);
  files["level2.txt"] += "W: a choice without its question\n";
  writeFolder(folder, files);
  const target = join(work, "broken-build");
  const built = webBuild(["--questions", folder, "--scorm", target]);
  assert.notEqual(built.status, 0);
  const packed = spawnSync(bankTool, ["pack", folder, join(work, "broken-bank")], { encoding: "utf8" });
  assert.notEqual(packed.status, 0);
  assert.match(packed.stderr, /level2\.txt:\d+: error: /);
  assert.ok(built.stderr.startsWith(packed.stderr), built.stderr);
  assert.ok(!existsSync(target) || !spawnSync("ls", [target], { encoding: "utf8" }).stdout.includes(".zip"));
  assert.equal(existsSync(join(target, "brindlefax.wasm")), false);
});
