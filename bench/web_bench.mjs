// Figures of the browser edition in headless chromium on this machine (not a test: it asserts
// nothing and prints the figures):
//   - load to title: navigation start to "VARIABLE DIFFICULTY" on the canvas (median of runs);
//   - size: the page's files gzipped (level 9), the wasm and the JS apart;
//   - idle CPU at the main menu: the CPU time of chromium's processes over a quiet window, and
//     the page's own main-thread task time from the DevTools Performance metrics; the same on a
//     tablet (touch emulated), with the strip of touch keys beside the screen;
//   - key to screen: a key event to the next screen drawn on the canvas, and to the next
//     animation frame, which shows it (median of many); tap to screen, the same for a tap on the
//     strip's key, from the finger's lifting;
//   - screen text: one update of the screen's text for screen readers (median of many).
//   node bench/web_bench.mjs [PAGE_DIR]     (default build-web; build it with scripts/web-build)
import { readFileSync, readdirSync, existsSync } from "node:fs";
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

// CPU seconds (user + system) of a process and each of its descendants, from /proc, keyed by
// the kind of chromium process (browser, renderer, gpu-process, the utility's service).
function treeCpuByKind(pid) {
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
  const byKind = {};
  const stack = [pid];
  while (stack.length > 0) {
    const p = stack.pop();
    const process = info.get(p);
    if (process) byKind[process.kind] = (byKind[process.kind] || 0) + process.seconds;
    stack.push(...(children.get(p) || []));
  }
  return byKind;
}

const sum = (byKind) => Object.values(byKind).reduce((a, b) => a + b, 0);
const minus = (after, before) =>
  Object.fromEntries(Object.entries(after).map(([k, v]) => [k, v - (before[k] || 0)]));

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
    const before = { cpu: treeCpuByKind(browser.process.pid), metrics: await page.metrics(),
                     draws: await page.evaluate("window.brindlefax.screen().draws") };
    const startedAt = Date.now();
    await sleep(idleSeconds * 1000);
    const elapsed = (Date.now() - startedAt) / 1000;
    const after = { cpu: treeCpuByKind(browser.process.pid), metrics: await page.metrics(),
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
  await sleep(2000);
  const blankBefore = treeCpuByKind(browser.process.pid);
  await sleep(idleSeconds * 1000);
  const blankCpu = sum(treeCpuByKind(browser.process.pid)) - sum(blankBefore);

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
    let start = 0;
    let was = "";
    window.addEventListener("touchend", () => {
      start = performance.now();
      was = window.brindlefax.screen().text[24];
    }, true);
    window.addEventListener("click", () => {
      if (window.brindlefax.screen().text[24] === was) return;
      window.brindlefaxTapMs.push(performance.now() - start);
      requestAnimationFrame(() => window.brindlefaxTapFrameMs.push(performance.now() - start));
    });
  })()`);
  const keyCentre = (name) => tapPage.waitFor(`(() => {
    const b = Array.from(document.querySelectorAll("#touch-keys button"))
      .find((b) => b.getAttribute("aria-label") === ${JSON.stringify(name)});
    if (!b) return null;
    const r = b.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`);
  for (let round = 0; round < keyRounds; ++round) {
    for (const [name, text] of [["E: Controls", "EasyListening"], ["X: Back", "Please enter your choice"]]) {
      const { x, y } = await keyCentre(name);
      await tapPage.tap(x, y);
      await tapPage.waitFor(`window.brindlefax.screen().text.join("\\n").includes(${JSON.stringify(text)})`);
      await sleep(50);
    }
  }
  const tapMs = await tapPage.evaluate("window.brindlefaxTapMs");
  const tapFrameMs = await tapPage.evaluate("window.brindlefaxTapFrameMs");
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
  idleLine("idle at the menu:  ", idle);
  idleLine("idle, by touch:    ", touchIdle);
  console.log(`key to screen:      drawn on the canvas: median ${f(median(keyMs), 1)} ms, most ` +
              `${f(Math.max(...keyMs), 1)} ms over ${keyMs.length} keys; to the next frame: median ` +
              `${f(median(frameMs), 1)} ms, most ${f(Math.max(...frameMs), 1)} ms`);
  console.log(`tap to screen:      drawn on the canvas: median ${f(median(tapMs), 1)} ms, most ` +
              `${f(Math.max(...tapMs), 1)} ms over ${tapMs.length} taps; to the next frame: median ` +
              `${f(median(tapFrameMs), 1)} ms, most ${f(Math.max(...tapFrameMs), 1)} ms`);
  console.log(`screen text:        an update after a screen settles: median ${f(median(textMs), 2)} ms, ` +
              `most ${f(Math.max(...textMs), 2)} ms over ${textMs.length}`);
} finally {
  await browser.close();
  await server.close();
}
