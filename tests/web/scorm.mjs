// The SCORM packages in headless chromium, as a learning platform plays them: a teacher's question
// folder is built into both packages, each is unpacked beside a small page that holds a real SCORM
// runtime (scorm-again, from the lock file) as the platform's API, and the package's launch page
// runs in a frame of it. A run with right, wrong and too-hard answers, a run closed before its
// end, the manifest against the zip, the platform's faults, and a folder with errors.
//   node --test tests/web/scorm.mjs     environment: BRINDLEFAX_SCORM_DIR (where the packages
//   are built), BRINDLEFAX_BANK_TOOL (a native brindlefax-bank)
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync,
         writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "./browser.mjs";
import { drillScreen } from "./drill_screen.mjs";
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

// The test folder names its subject, which the packages' title carries.
const subject = "Networks & routing";

function writeFolder(path, files) {
  mkdirSync(path, { recursive: true });
  for (const [name, text] of Object.entries(files)) writeFileSync(join(path, name), text);
}

function webBuild(args) {
  return spawnSync(join(root, "scripts/web-build"), args, {
    encoding: "utf8", env: { ...process.env, BRINDLEFAX_JOBS: process.env.BRINDLEFAX_JOBS || "6" },
  });
}

// The names of a zip's files, and the text of one of them.
function zipNames(zip) {
  const listed = spawnSync("python3", ["-c", "import sys, zipfile, json; " +
    "print(json.dumps(zipfile.ZipFile(sys.argv[1]).namelist()))", zip], { encoding: "utf8" });
  assert.equal(listed.status, 0, listed.stderr);
  return JSON.parse(listed.stdout);
}

const packageOf = (version) => join(out, `brindlefax-scorm${version}.zip`);

// The platform: the runtime of one version as the API of the window around the package's frame.
// fault: "refuse" (the session is already open, so the package's initialise is refused), "err"
// (setting and committing answer false, with the code of a general fault) or "throw" (they throw).
const platformPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script src="scorm12.js"></script><script src="scorm2004.js"></script>
<script>
  const params = new URLSearchParams(location.search);
  const v12 = params.get("version") === "12";
  localStorage.setItem("brindlefax-keep-results", "1");
  localStorage.removeItem("brindlefax-results");
  window.runtime = v12 ? new Scorm12API({ logLevel: 5 }) : new Scorm2004API({ logLevel: 5 });
  window.finished = 0;
  runtime.on(v12 ? "LMSFinish" : "Terminate", () => { ++window.finished; });
  // An attempt resumed: the platform holds an answer of an earlier session.
  if (params.get("resume")) {
    const earlier = { interactions: { "0": { id: "earlier-1", type: "choice", result: "correct" } } };
    runtime.loadFromJSON(v12 ? { core: { lesson_status: "incomplete" }, ...earlier }
                             : { completion_status: "incomplete", ...earlier });
  }
  if (params.get("fault") === "refuse") v12 ? runtime.LMSInitialize("") : runtime.Initialize("");
  let api = runtime;
  const fault = params.get("fault");
  if (fault === "throw" || fault === "err") {
    const failing = ["LMSSetValue", "LMSCommit", "SetValue", "Commit"];
    const code = v12 ? "101" : "391";
    api = new Proxy(runtime, { get(target, name) {
      if (failing.includes(name))
        return () => { if (fault === "throw") throw new Error("the network is gone"); return "false"; };
      if (fault === "err" && (name === "LMSGetLastError" || name === "GetLastError")) return () => code;
      const value = target[name];
      return typeof value === "function" ? value.bind(target) : value;
    } });
  }
  window[v12 ? "API" : "API_1484_11"] = api;
</script></head>
<body><iframe id="sco" width="1100" height="800"></iframe>
<script>document.getElementById("sco").src = "v" + params.get("version") + "/index.html";</script>
</body></html>`;

before(async () => {
  work = mkdtempSync(join(tmpdir(), "brindlefax-scorm-"));
  writeFolder(join(work, "my-questions"), simpleSource(3, subject));
  const firstBuild = !existsSync(join(out, "brindlefax.wasm"));
  built = webBuild(["--questions", join(work, "my-questions"), "--scorm", out]);
  built.first = firstBuild;
  assert.equal(built.status, 0, built.stdout + built.stderr);
  site = join(work, "site");
  for (const version of versions) {
    const unpacked = spawnSync("python3", ["-m", "zipfile", "-e", packageOf(version), join(site, "v" + version)],
                               { encoding: "utf8" });
    assert.equal(unpacked.status, 0, unpacked.stderr);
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

async function openPackage(version, fault = "", extra = "") {
  const page = await browser.newPage();
  await page.goto(`${server.url}platform.html?version=${version}&fault=${fault}${extra}`);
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

async function finalReport(page) {
  await page.press("#");
  await page.waitFor(`${drill}.screen().text[24].startsWith("Please enter your choice")`, timeoutMs,
                     "the main menu");
  await page.press("x");
  await waitForText(page, "Thanks for practicing.");
  const score = Number((await screenText(page)).match(/Your AVERAGE percentage SCORE was: (\d+)/)[1]);
  await page.press(" ");
  await waitForText(page, "see easier material");
  await page.press(" ");
  await page.waitFor(`${drill}.state().state === "ended"`, timeoutMs, "the end");
  return score;
}

// The runtime's data model as plain values.
const dataModel = (page) => page.evaluate("JSON.parse(JSON.stringify(runtime.cmi))");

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

// The page's uncaught exceptions, but for the one the program's end throws to stop its runtime.
const pageFaults = (page) =>
  page.consoleLines.filter((line) => line.startsWith("exception:") && !line.includes("ExitStatus"));

// The identifier characters SCORM 1.2 allows (letters, digits, "-" and "_", at most 255).
const scorm12Identifier = /^[A-Za-z0-9_-]{1,255}$/;
// Timespans as the runtime keeps them: hundredths cut to what they need ("00:00:00.3",
// "00:00:01"), as the data model allows.
const scorm12Timespan = /^\d\d:\d\d:\d\d(\.\d{1,2})?$/;
const scorm2004Timespan = /^PT\d+H\d+M\d+(\.\d{1,2})?S$/;

test("a run with right, wrong and too-hard answers is in the platform's data model as the results record has it",
     async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version);
      // The bank is the teacher's, fixed: no folder to open.
      assert.equal(await page.evaluate(`${frame}.document.querySelector('label[for="folder"]').hidden`), true);
      await goToMainMenu(page);
      await page.press("m");
      const given = await answer(page, ["right", "b", "too hard", "c", "right"]);
      const shownScore = await finalReport(page);
      const state = await page.evaluate(`${drill}.state()`);
      assert.equal(state.platform, "", "the platform took every value");
      assert.equal(await page.evaluate(`${frame}.document.getElementById("restart").hidden`), true,
                   "a new attempt starts from the platform");

      const [record] = (await page.evaluate(`${drill}.results()`)).trimEnd().split("\n").map(JSON.parse);
      assert.equal(record.ended_by, "final report");
      assert.equal(record.score, shownScore);
      const cmi = await dataModel(page);
      const wrong = version === "12" ? "wrong" : "incorrect";
      if (version === "12") {
        assert.equal(cmi.core.lesson_status, "completed");
        assert.equal(Number(cmi.core.score.raw), shownScore);
        assert.equal(Number(cmi.core.score.max), 100);
        assert.match(cmi.core.session_time, scorm12Timespan);
      } else {
        assert.equal(cmi.completion_status, "completed");
        assert.equal(cmi.success_status, "unknown");
        assert.equal(Number(cmi.score.raw), shownScore);
        assert.equal(Number(cmi.score.scaled), shownScore / 100);
        assert.match(cmi.session_time, scorm2004Timespan);
      }
      assert.equal(await page.evaluate("window.finished"), 1);

      const interactions = interactionsOf(cmi, version);
      assert.equal(interactions.length, given.length);
      assert.equal(record.answers.length, given.length);
      interactions.forEach((interaction, i) => {
        const answered = record.answers[i];
        const what = JSON.stringify({ interaction, answered, given: given[i] });
        assert.equal(interaction.id, `${answered.pool.replace(".", "_")}-${answered.record}-${answered.hash}`, what);
        assert.match(interaction.id, scorm12Identifier, what);
        assert.equal(interaction.type, "choice", what);
        assert.equal(interaction.correct, "a", what);
        const expected = { right: ["right", "correct", "a"], b: ["wrong", wrong, "b"], c: ["wrong", wrong, "c"],
                           "too hard": ["too hard", "neutral", ""] }[given[i].how];
        assert.deepEqual([answered.outcome, interaction.result, interaction.response ?? ""], expected, what);
        assert.equal(Number(given[i].id[0]), answered.level, what);
        assert.match(interaction.latency, version === "12" ? scorm12Timespan : scorm2004Timespan, what);
        assert.match(interaction.time, version === "12" ? /^\d\d:\d\d:\d\d$/
                                                        : /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\dZ$/, what);
        if (version === "2004")
          assert.equal(interaction.description, `Level ${given[i].id[0]} question ${given[i].id.slice(2)}`, what);
      });
      // Nothing secret went to the platform.
      assert.ok(!JSON.stringify(cmi).toUpperCase().includes("PELICAN"));
      assert.deepEqual(pageFaults(page), []);
    });
  }
});

test("a drill completed, every hardest question answered right, is passed", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version);
      await goToMainMenu(page);
      await page.press("m");
      // Right answers until the completion screens, each passed with a key, reach the final report.
      for (let step = 0; ; ++step) {
        assert.ok(step < 200, await screenText(page));
        const text = await screenText(page);
        if (text.includes("Thanks for practicing.")) break;
        const question = text.includes("Please enter choice 1, 2 or 3") ? await questionOnScreen(page) : null;
        const draws = await page.evaluate(`${drill}.screen().draws`);
        await page.press(question ? question.right : " ");
        await page.waitFor(`${drill}.screen().draws > ${draws}`, timeoutMs, "the next screen");
        await new Promise((r) => setTimeout(r, 30));
      }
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

test("a run closed before its end leaves its answers after the attempt's earlier ones, incomplete, the session finished",
     async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version, "", "&resume=1");
      await goToMainMenu(page);
      await page.press("m");
      await answer(page, ["right", "b"]);
      // The tab is closed: the frame's page goes away.
      await page.evaluate(`document.getElementById("sco").src = "about:blank"`);
      await page.waitFor("window.finished === 1", timeoutMs, "the session's finish");
      const cmi = await dataModel(page);
      assert.equal(version === "12" ? cmi.core.lesson_status : cmi.completion_status, "incomplete");
      if (version === "2004") assert.equal(cmi.success_status, "unknown");
      const interactions = interactionsOf(cmi, version);
      assert.equal(interactions[0].id, "earlier-1");
      assert.deepEqual(interactions.map((i) => i.result),
                       ["correct", "correct", version === "12" ? "wrong" : "incorrect"]);
      assert.equal(version === "12" ? cmi.core.score.raw : cmi.score.raw, "");
    });
  }
});

test("the access-code lockout ends the session completed, with the score so far", async (t) => {
  for (const version of versions) {
    await t.test("SCORM " + version, async () => {
      const page = await openPackage(version);
      await goToMainMenu(page);
      await page.press("m");
      await answer(page, ["right", "b"]);
      await page.press("#");
      for (let entry = 1; entry <= 6; ++entry) {
        await page.waitFor(`${drill}.screen().text[24].startsWith("Please enter your choice")`, timeoutMs,
                           "the main menu");
        await page.press("u");
        await waitForText(page, "Please enter the parent/teacher secret access code:");
        for (const key of "owl") await page.press(key);
        await page.press("Enter");
        if (entry === 6) break;
        await waitForText(page, "Sorry that is not the correct access code");
        await page.press(" ");
      }
      await page.waitFor(`${drill}.state().state === "ended"`, timeoutMs, "the lockout");
      const [record] = (await page.evaluate(`${drill}.results()`)).trimEnd().split("\n").map(JSON.parse);
      assert.equal(record.ended_by, "lockout");
      assert.equal(record.score, 50);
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

test("each package's manifest is well-formed, its identifiers unique and its file list the zip's",
     async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "platform.html?version=12");
  for (const version of versions) {
    const names = zipNames(packageOf(version));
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
    assert.equal(manifest.scormType, "sco");
    assert.equal(manifest.itemRef, manifest.resourceId);
    assert.ok(manifest.identifiers.includes(manifest.defaultOrganisation));
    assert.equal(names[0], "imsmanifest.xml");
    assert.deepEqual([...manifest.files].sort(), names.filter((n) => n !== "imsmanifest.xml").sort());
    assert.ok(manifest.files.includes(manifest.href));
  }
});

test("a platform that refuses, errs or throws: the drill goes on and one line says so", async (t) => {
  // [fault, what is done to the platform during the run, the line, the code it names]
  const cases = (version) => [
    ["refuse", null, /^The learning platform did not take the result \(error (\d+)\)\.$/, "runtime"],
    ["err", null, /^The learning platform did not take the result \(error (\d+)\)\.$/,
     version === "12" ? "101" : "391"],
    // The platform's own session ends under the run (a real refusal of every later value; the
    // SCORM 1.2 runtime takes values after its finish).
    ...(version === "2004"
      ? [["", "finish", /^The learning platform did not take the result \(error (\d+)\)\.$/, "runtime"]] : []),
    ["throw", null, /^The learning platform did not take the result \(its interface failed: the network is gone\)\.$/],
  ];
  for (const version of versions) {
    for (const [fault, during, line, code] of cases(version)) {
      await t.test(`SCORM ${version}: ${fault || during}`, async () => {
        const page = await openPackage(version, fault);
        await goToMainMenu(page);
        await page.press("m");
        if (during === "finish") {
          await answer(page, ["right"]);
          await page.evaluate(version === "12" ? "runtime.LMSFinish('')" : "runtime.Terminate('')");
        }
        await answer(page, ["b", "right"]);
        const said = (await page.evaluate(`${drill}.state()`)).platform;
        const matched = said.match(line);
        assert.ok(matched, said);
        // The code is the one the platform gave.
        if (code === "runtime") assert.equal(matched[1], String(await page.evaluate("runtime.lastErrorCode")));
        else if (code) assert.equal(matched[1], code);
        assert.equal((await page.evaluate(`${drill}.state()`)).state, "running");
        await questionOnScreen(page);
        assert.deepEqual(pageFaults(page), []);
      });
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

test("a question folder with errors builds no package and gets pack's own messages", async () => {
  const folder = join(work, "broken");
  const files = simpleSource(2);
  files["level2.txt"] += "W: a choice without its question\n";
  writeFolder(folder, files);
  const target = join(work, "broken-build");
  const built = webBuild(["--questions", folder, "--scorm", target]);
  assert.notEqual(built.status, 0);
  const tool = process.env.BRINDLEFAX_BANK_TOOL || join(out, "native", "brindlefax-bank");
  const packed = spawnSync(tool, ["pack", folder, join(work, "broken-bank")], { encoding: "utf8" });
  assert.notEqual(packed.status, 0);
  assert.match(packed.stderr, /level2\.txt:\d+: error: /);
  assert.ok(built.stderr.startsWith(packed.stderr), built.stderr);
  for (const version of versions) assert.equal(existsSync(join(target, `brindlefax-scorm${version}.zip`)), false);
  assert.equal(existsSync(join(target, "brindlefax.wasm")), false);
});
