// Figures of the browser edition in headless chromium on this machine (not a test: it asserts
// nothing and prints the figures):
//   - load to title: navigation start to "VARIABLE DIFFICULTY" on the canvas (median of runs);
//   - size: the page's files gzipped (level 9), the wasm and the JS apart;
//   - idle CPU at the main menu: the CPU time of chromium's processes over a quiet window, and
//     the page's own main-thread task time from the DevTools Performance metrics; the same on a
//     tablet (touch emulated), with the strip of touch keys beside the screen;
//   - key to screen: a key event to the next screen drawn on the canvas, and to the next
//     animation frame, which shows it (median of many); tap to screen, the same for a tap on the
//     strip's key, from the finger's lifting, beside the next frame after any touchend;
//   - screen text: one update of the screen's text for screen readers (median of many);
//   - the report to a learning platform, when PAGE_DIR holds the SCORM 1.2 package
//     (scripts/web-build --scorm): an answer's key to its verdict drawn and to the next frame,
//     the package in a frame of a parent page that holds the platform (scorm-again from
//     tests/web/node_modules), with no platform, with the platform as it is, and with every
//     call taking 300 ms (each key once the calls before it are done).
//   node bench/web_bench.mjs [PAGE_DIR]     (default build-web; build it with scripts/web-build)
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, existsSync, rmSync,
         writeFileSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { gzipSync } from "node:zlib";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { launch, serve } from "../tests/web/browser.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const pageDir = resolve(process.argv[2] || join(root, "build-web"));
if (!existsSync(join(pageDir, "brindlefax.wasm"))) {
  console.error(`no page in ${pageDir}: build it with scripts/web-build`);
  process.exit(1);
}
const loadRuns = 7;
const idleSeconds = 10;
const keyRounds = 20;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function gzipSizes() {
  const sizes = {};
  for (const name of readdirSync(pageDir)) {
    if (!/\.(html|js|wasm)$/.test(name)) continue;
    const bytes = readFileSync(join(pageDir, name));
    sizes[name] = { bytes: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  }
  return sizes;
}

// CPU seconds (user + system) of a process and each of its descendants, from /proc: a Map of
// process id to { kind, seconds }, the kind of chromium process (browser, renderer, gpu-process,
// the utility's service).
function treeCpu(pid) {
  const ticksPerSecond = 100; // USER_HZ on Linux
  const children = new Map();
  const info = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // Chromium rewrites its children's command lines into one space-separated string.
      const command = readFileSync(`/proc/${entry}/cmdline`, "utf8").replace(/\0/g, " ");
      const option = (name) => command.match(new RegExp(name + "(\\S+)"))?.[1];
      const kind = option("--utility-sub-type=")?.split(".")[0] ?? option("--type=") ?? "browser";
      info.set(Number(entry), { kind, seconds: (Number(fields[11]) + Number(fields[12])) / ticksPerSecond });
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  const tree = new Map();
  const stack = [pid];
  while (stack.length > 0) {
    const p = stack.pop();
    if (info.has(p)) tree.set(p, info.get(p));
    stack.push(...(children.get(p) || []));
  }
  return tree;
}

const sum = (byKind) => Object.values(byKind).reduce((a, b) => a + b, 0);
// The CPU seconds between two snapshots of treeCpu, by kind: each process's own growth (one
// started meanwhile from nothing). A process that ended meanwhile (a closed tab's renderer) is
// left out: its whole time gone from the sum would make the window's figure negative.
function minus(after, before) {
  const byKind = {};
  for (const [p, { kind, seconds }] of after)
    byKind[kind] = (byKind[kind] || 0) + seconds - (before.get(p)?.seconds ?? 0);
  return byKind;
}

// Notes, from the page's first script on, when the title text first shows.
const titleWatch = `
  (() => {
    const watch = setInterval(() => {
      try {
        if (window.brindlefax.screen().text.join("\\n").includes("VARIABLE DIFFICULTY")) {
          window.brindlefaxTitleMs = performance.now();
          clearInterval(watch);
        }
      } catch (e) { /* not loaded yet */ }
    }, 2);
  })();`;

// A tablet: touch emulated, the page's strip of touch keys shown.
async function touchPage(browser) {
  const page = await browser.newPage();
  await page.call("Emulation.setDeviceMetricsOverride",
                  { width: 1024, height: 768, deviceScaleFactor: 2, mobile: true });
  await page.call("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 5 });
  return page;
}

async function goToMainMenu(page) {
  for (const text of ["VARIABLE DIFFICULTY", "see easier material", "Good Luck! and have fun."]) {
    await page.waitFor(`window.brindlefax.screen().text.join("\\n").includes(${JSON.stringify(text)})`);
    await page.press(" ");
  }
  await page.waitFor(`window.brindlefax.screen().text[24].startsWith("Please enter your choice")`);
}

// The platform's parent page for the package in site/sco: the runtime as the API, its calls
// slowed by ?delay=MS, or no API with ?platform=none.
const platformPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><script src="scorm12.js"></script><script>
  const params = new URLSearchParams(location.search);
  const delayMs = Number(params.get("delay") || 0);
  if (params.get("platform") !== "none") {
    const runtime = new Scorm12API({ logLevel: 5 });
    window.API = new Proxy(runtime, { get(target, name) {
      const value = target[name];
      if (typeof value !== "function") return value;
      return (...args) => {
        for (const until = performance.now() + delayMs; performance.now() < until;);
        return value.apply(target, args);
      };
    } });
  }
</script></head><body style="margin: 0">
<iframe id="sco" src="sco/index.html" width="1100" height="800" style="border: 0"></iframe>
</body></html>`;

// Answer keys in multiple choice: the key to the verdict drawn and to the next frame, in ms.
async function answerTimes(server, query, answers) {
  const page = await browser.newPage();
  await page.goto(server.url + "platform.html?" + query);
  const frame = `document.getElementById("sco").contentWindow`;
  const drill = `${frame}.brindlefax`;
  await page.waitFor(`${drill} && ${drill}.screen().draws > 0`, 30000);
  await page.evaluate(`document.getElementById("sco").focus(); ${frame}.document.getElementById("screen").focus()`);
  for (const text of ["VARIABLE DIFFICULTY", "see easier material", "Good Luck! and have fun."]) {
    await page.waitFor(`${drill}.screen().text.join("\\n").includes(${JSON.stringify(text)})`);
    await page.press(" ");
  }
  await page.waitFor(`${drill}.screen().text[24].startsWith("Please enter your choice")`);
  await page.press("m");
  await page.evaluate(`(() => {
    const win = ${frame};
    win.answerTimes = [];
    let start = 0;
    win.addEventListener("keydown", () => { start = performance.now(); }, true);
    win.addEventListener("keydown", () => {
      const text = win.brindlefax.screen().text.join("\\n");
      if (!text.includes("You got it right!") && !text.includes("You missed this question.")) return;
      const drawnMs = performance.now() - start;
      requestAnimationFrame(() => win.answerTimes.push({ drawnMs, frameMs: performance.now() - start }));
    });
  })()`);
  for (let i = 0; i < answers; ++i) {
    await page.waitFor(`${drill}.state().platformPending === 0 &&
                        ${drill}.screen().text.join("\\n").includes("Please enter choice 1, 2 or 3")`, 60000);
    await sleep(50);
    await page.press(String(1 + (i % 3)));
    await page.waitFor(`${frame}.answerTimes.length === ${i + 1}`, 30000);
    await page.press(" ");
  }
  const times = await page.evaluate(`${frame}.answerTimes`);
  await page.call("Page.close");
  return times;
}

const server = await serve(pageDir);
const browser = await launch();
try {
  // Load to title.
  const loadMs = [];
  for (let run = 0; run < loadRuns; ++run) {
    const page = await browser.newPage();
    await page.call("Page.addScriptToEvaluateOnNewDocument", { source: titleWatch });
    await page.goto(server.url);
    loadMs.push(await page.waitFor("window.brindlefaxTitleMs", 30000));
    await page.call("Page.close");
  }

  // Idle at the menu, on a desktop's page and on a tablet's with its touch keys.
  async function idleAtMenu(page) {
    await page.goto(server.url);
    await page.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", 30000);
    await goToMainMenu(page);
    await page.call("Performance.enable");
    await sleep(3000); // the menu drawn, the audio context asleep after its silence
    const before = { cpu: treeCpu(browser.process.pid), metrics: await page.metrics(),
                     draws: await page.evaluate("window.brindlefax.screen().draws") };
    const startedAt = Date.now();
    await sleep(idleSeconds * 1000);
    const elapsed = (Date.now() - startedAt) / 1000;
    const after = { cpu: treeCpu(browser.process.pid), metrics: await page.metrics(),
                    draws: await page.evaluate("window.brindlefax.screen().draws") };
    return { elapsed, byKind: minus(after.cpu, before.cpu), draws: after.draws - before.draws,
             taskSeconds: after.metrics.TaskDuration - before.metrics.TaskDuration,
             sound: await page.evaluate("window.brindlefax.sound()"),
             keys: await page.evaluate("document.querySelectorAll('#touch-keys button').length") };
  }
  const page = await browser.newPage();
  const idle = await idleAtMenu(page);
  const touchIdlePage = await touchPage(browser);
  const touchIdle = await idleAtMenu(touchIdlePage);
  await touchIdlePage.call("Page.close");

  // The same window for an empty tab: what headless chromium costs by itself.
  const blank = await browser.newPage();
  await blank.goto("data:text/html,<p>An empty page</p>");
  await page.call("Page.close");
  await sleep(5000); // the closed tabs' processes gone
  const blankBefore = treeCpu(browser.process.pid);
  await sleep(idleSeconds * 1000);
  const blankByKind = minus(treeCpu(browser.process.pid), blankBefore);
  const blankCpu = sum(blankByKind);

  // Key to screen: E opens the expanded controls, X goes back to the main menu.
  const keyPage = await browser.newPage();
  await keyPage.goto(server.url);
  await keyPage.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", 30000);
  await goToMainMenu(keyPage);
  // The program draws the new screen inside the key event's handler: a listener before the
  // page's notes the time, one after it checks that the screen changed; the next animation frame
  // is when the browser shows it.
  await keyPage.evaluate(`(() => {
    window.brindlefaxKeyMs = [];
    window.brindlefaxFrameMs = [];
    let start = 0;
    let was = "";
    window.addEventListener("keydown", () => {
      start = performance.now();
      was = window.brindlefax.screen().text[24];
    }, true);
    window.addEventListener("keydown", () => {
      if (window.brindlefax.screen().text[24] === was) return;
      window.brindlefaxKeyMs.push(performance.now() - start);
      requestAnimationFrame(() => window.brindlefaxFrameMs.push(performance.now() - start));
    });
  })()`);
  for (let round = 0; round < keyRounds; ++round) {
    for (const [key, text] of [["e", "EasyListening"], ["x", "Please enter your choice"]]) {
      await keyPage.press(key);
      await keyPage.waitFor(`window.brindlefax.screen().text.join("\\n").includes(${JSON.stringify(text)})`);
      await sleep(50);
    }
  }
  const keyMs = await keyPage.evaluate("window.brindlefaxKeyMs");
  const frameMs = await keyPage.evaluate("window.brindlefaxFrameMs");
  // Tap to screen: the strip's E opens the expanded controls, its X goes back. The key goes to
  // the program in the tap's click, after the finger lifts: from the touchend to the screen drawn
  // (a click listener after the strip's own), and to the next animation frame.
  const tapPage = await touchPage(browser);
  await tapPage.goto(server.url);
  await tapPage.waitFor("window.brindlefax && window.brindlefax.screen().draws > 0", 30000);
  await goToMainMenu(tapPage);
  await tapPage.evaluate(`(() => {
    window.brindlefaxTapMs = [];
    window.brindlefaxTapFrameMs = [];
    window.brindlefaxTouchFrameMs = [];
    let start = 0;
    let was = "";
    window.addEventListener("touchend", () => {
      const at = performance.now();
      start = at;
      was = window.brindlefax.screen().text[24];
      requestAnimationFrame(() => window.brindlefaxTouchFrameMs.push(performance.now() - at));
    }, true);
    window.addEventListener("click", () => {
      if (window.brindlefax.screen().text[24] === was) return;
      window.brindlefaxTapMs.push(performance.now() - start);
      requestAnimationFrame(() => window.brindlefaxTapFrameMs.push(performance.now() - start));
    });
  })()`);
  const keyCentre = (name) => tapPage.waitFor(`(() => {
    const b = Array.from(document.querySelectorAll("#touch-keys button"))
      .find((b) => b.textContent.trim() === ${JSON.stringify(name)});
    if (!b) return null;
    const r = b.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  for (let round = 0; round < keyRounds; ++round) {
    for (const [name, text] of [["E Controls", "EasyListening"], ["X Back", "Please enter your choice"]]) {
      const { x, y } = await keyCentre(name);
      await tapPage.tap(x, y);
      await tapPage.waitFor(`window.brindlefax.screen().text.join("\\n").includes(${JSON.stringify(text)})`);
      await sleep(50);
    }
  }
  const tapMs = await tapPage.evaluate("window.brindlefaxTapMs");
  const tapFrameMs = await tapPage.evaluate("window.brindlefaxTapFrameMs");
  const touchFrameMs = await tapPage.evaluate("window.brindlefaxTouchFrameMs");
  await tapPage.call("Page.close");

  // The screen's text for screen readers runs once a screen has settled, after the key's
  // drawing: what one of its updates costs, the menu and the expanded controls in turn, on a
  // region of its own.
  const cellsOf = () => keyPage.evaluate(`(() => {
    const s = window.brindlefax.screen();
    const cells = [];
    s.text.forEach((row, r) => Array.from(row).forEach((ch, c) => cells.push(ch.charCodeAt(0), s.attributes[r][c])));
    return cells;
  })()`);
  const menuCells = await cellsOf();
  await keyPage.press("e");
  await keyPage.waitFor(`window.brindlefax.screen().text.join("\\n").includes("EasyListening")`);
  const controlsCells = await cellsOf();
  const textMs = await keyPage.evaluate(`(() => {
    const screens = [Uint8Array.from(${JSON.stringify(menuCells)}), Uint8Array.from(${JSON.stringify(controlsCells)})];
    const lines = document.createElement("div");
    const live = document.createElement("div");
    document.body.append(lines, live);
    const twin = createBrindlefaxScreenText(lines, live);
    const times = [];
    for (let i = 0; i < 200; ++i) {
      const start = performance.now();
      twin.show(screens[i % 2]);
      times.push(performance.now() - start);
    }
    lines.remove();
    live.remove();
    return times;
  })()`);

  const sizes = gzipSizes();
  const total = Object.values(sizes).reduce((a, s) => a + s.gzip, 0);
  const f = (x, digits = 1) => x.toFixed(digits);
  console.log(`load to title:      median ${f(median(loadMs), 0)} ms over ${loadRuns} loads ` +
              `(${loadMs.map((x) => f(x, 0)).join(", ")})`);
  for (const [name, s] of Object.entries(sizes))
    console.log(`size ${name.padEnd(15)} ${String(s.bytes).padStart(8)} bytes, ` +
                `${String(s.gzip).padStart(7)} gzipped`);
  console.log(`size total gzipped: ${f(total / 1024, 0)} KiB (${f(total / 1048576, 2)} MiB)`);
  const idleLine = (what, { elapsed, byKind, draws, taskSeconds, sound, keys }) => {
    console.log(`${what} chromium processes ${f(sum(byKind) / elapsed * 100, 2)} % of a core over ` +
                `${f(elapsed, 1)} s (an empty tab: ${f(blankCpu / idleSeconds * 100, 2)} %); the ` +
                `page's main-thread tasks ${f(taskSeconds / elapsed * 100, 3)} %; ${draws} draws; ` +
                `audio ${sound.context}; ${keys} touch keys`);
    console.log("  by process:       " + Object.entries(byKind)
      .map(([kind, seconds]) => `${kind} ${f(seconds / elapsed * 100, 2)} %`).join(", "));
  };
  console.log("empty tab by process: " + Object.entries(blankByKind)
    .map(([kind, seconds]) => `${kind} ${f(seconds / idleSeconds * 100, 2)} %`).join(", "));
  idleLine("idle at the menu:  ", idle);
  idleLine("idle, by touch:    ", touchIdle);
  console.log(`key to screen:      drawn on the canvas: median ${f(median(keyMs), 1)} ms, most ` +
              `${f(Math.max(...keyMs), 1)} ms over ${keyMs.length} keys; to the next frame: median ` +
              `${f(median(frameMs), 1)} ms, most ${f(Math.max(...frameMs), 1)} ms`);
  console.log(`tap to screen:      drawn on the canvas: median ${f(median(tapMs), 1)} ms, most ` +
              `${f(Math.max(...tapMs), 1)} ms over ${tapMs.length} taps; to the next frame: median ` +
              `${f(median(tapFrameMs), 1)} ms, most ${f(Math.max(...tapFrameMs), 1)} ms (chromium ` +
              `hands touch input over just after a frame: any touchend's next frame comes after ` +
              `a median ${f(median(touchFrameMs), 1)} ms)`);
  console.log(`screen text:        an update after a screen settles: median ${f(median(textMs), 2)} ms, ` +
              `most ${f(Math.max(...textMs), 2)} ms over ${textMs.length}`);

  // The report to a learning platform.
  const zip = readdirSync(pageDir).find((name) => name.endsWith("-scorm12.zip"));
  const runtime = join(root, "tests/web/node_modules/scorm-again/dist/scorm12.js");
  if (!zip || !existsSync(runtime)) {
    console.log("platform report:    not measured (needs scripts/web-build --scorm and npm ci --prefix tests/web)");
  } else {
    const site = mkdtempSync(join(tmpdir(), "brindlefax-bench-scorm-"));
    const unpacked = spawnSync("python3", ["-m", "zipfile", "-e", join(pageDir, zip), join(site, "sco")]);
    if (unpacked.status !== 0) throw new Error("cannot unpack " + zip);
    copyFileSync(runtime, join(site, "scorm12.js"));
    writeFileSync(join(site, "platform.html"), platformPage);
    const siteServer = await serve(site);
    try {
      const answers = 20;
      const none = await answerTimes(siteServer, "platform=none", answers);
      const fast = await answerTimes(siteServer, "", answers);
      const slow = await answerTimes(siteServer, "delay=300", 5);
      const line = (name, times) => {
        const drawn = median(times.map((t) => t.drawnMs));
        const frame = median(times.map((t) => t.frameMs));
        return `${name}: answer key to verdict drawn median ${f(drawn, 2)} ms, to the next frame ` +
               `median ${f(frame, 1)} ms, most ${f(Math.max(...times.map((t) => t.frameMs)), 1)} ms ` +
               `over ${times.length}`;
      };
      console.log("platform report:    " + zip + ", in a frame of the platform's page");
      console.log("  " + line("no platform        ", none));
      console.log("  " + line("scorm-again        ", fast));
      console.log("  " + line("300 ms a call      ", slow));
      const added = (times) => median(times.map((t) => t.drawnMs)) - median(none.map((t) => t.drawnMs));
      console.log(`  added to the key-to-screen median: ${f(added(fast), 2)} ms (scorm-again), ` +
                  `${f(added(slow), 2)} ms (300 ms a call)`);
    } finally {
      await siteServer.close();
      rmSync(site, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
  await server.close();
}
