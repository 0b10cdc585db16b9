// A real screen reader on a virtual display, for the screen reader test: Xvfb, a D-Bus session
// with the accessibility bus switched on, speech-dispatcher whose one synthesiser writes each
// utterance to a log (speech_log beside this file), chromium in a window with its accessibility
// on, and Orca at its default settings. Keys are real X key presses (xdotool), which go through
// Orca first, as a student's do. Each piece is started in order and waited for (a condition, not
// a fixed time), and stopped by its own process id.
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "../web/browser.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Why the rig cannot run here, or null: the programs it needs.
export function missingTools() {
  const tools = ["Xvfb", "orca", "dbus-daemon", "speech-dispatcher", "xdotool"];
  const missing = tools.filter((tool) => spawnSync("sh", ["-c", `command -v ${tool}`]).status !== 0);
  if (!existsSync("/usr/libexec/at-spi-bus-launcher")) missing.push("at-spi2-core");
  if (!existsSync("/usr/lib/speech-dispatcher-modules/sd_generic")) missing.push("speech-dispatcher");
  if (spawnSync("/usr/bin/python3", ["-c", "import pyatspi"]).status !== 0) missing.push("python3-pyatspi");
  return missing.length > 0 ? missing : null;
}

async function until(what, test, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// Starts the rig; resolves to { browser, env, speech, key(name), type(text), stop() } or throws
// an Error whose `skip` is true when Xvfb or Orca cannot start here.
export async function startRig({ timeoutMs = 60000 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "brindlefax-screen-reader-"));
  const home = join(dir, "home");
  const runtime = join(dir, "runtime");
  const speechDir = join(home, ".config", "speech-dispatcher");
  mkdirSync(join(speechDir, "modules"), { recursive: true });
  mkdirSync(runtime, { mode: 0o700 });
  chmodSync(runtime, 0o700);
  const logFile = join(dir, "speech.log");
  writeFileSync(logFile, "");
  writeFileSync(join(speechDir, "speechd.conf"),
                'AddModule "textlog" "sd_generic" "textlog.conf"\nDefaultModule textlog\n' +
                'AudioOutputMethod "alsa"\nAudioALSADevice "null"\n');
  writeFileSync(join(speechDir, "modules", "textlog.conf"),
                `GenericExecuteSynth "printf %s \\'$DATA\\' | ${join(here, "speech_log")}"\n` +
                'AddVoice "en" "MALE1" "en"\n');
  const children = []; // { name, child, group }
  const env = { ...process.env, HOME: home, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(home, ".config"),
                ACCESSIBILITY_ENABLED: "1", NO_AT_BRIDGE: "0", BRINDLEFAX_SPEECH_LOG: logFile,
                LANG: "C.UTF-8" };
  delete env.DBUS_SESSION_BUS_ADDRESS;

  function start(name, command, args, options = {}) {
    const child = spawn(command, args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"], ...options });
    let output = "";
    child.stdout?.on("data", (chunk) => { output += chunk; });
    child.stderr?.on("data", (chunk) => { output += chunk; });
    const entry = { name, child, output: () => output };
    children.push(entry);
    return entry;
  }

  // The speech log and Orca's debug log are kept in keepDir, when given, for a failure's reader.
  async function stop(keepDir = process.env.BRINDLEFAX_SCREEN_READER_LOGS) {
    if (keepDir) {
      mkdirSync(keepDir, { recursive: true });
      for (const name of ["speech.log", "orca-debug.log"])
        if (existsSync(join(dir, name))) copyFileSync(join(dir, name), join(keepDir, name));
    }
    for (const { child } of children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      try {
        process.kill(-child.pid, "SIGTERM"); // the piece and what it started, by its group's id
      } catch { /* gone */ }
    }
    await sleep(300);
    for (const { child } of children) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      try {
        process.kill(-child.pid, "SIGKILL");
      } catch { /* gone */ }
    }
    rmSync(dir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  }

  const skip = (message) => Object.assign(new Error(message), { skip: true });
  let browser = null;
  try {
    // 1. The display: Xvfb picks a free one and names it on the descriptor given.
    const xvfb = start("Xvfb", "Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                       { stdio: ["ignore", "pipe", "pipe", "pipe"] });
    let displayNumber = "";
    xvfb.child.stdio[3].on("data", (chunk) => { displayNumber += chunk; });
    try {
      await until("Xvfb's display", () => /\d+\n/.test(displayNumber) || xvfb.child.exitCode !== null, 15000);
    } catch { /* reported below */ }
    if (!/\d+\n/.test(displayNumber)) throw skip("Xvfb could not start: " + xvfb.output().trim().slice(-300));
    env.DISPLAY = ":" + displayNumber.trim();

    // 2. A session bus of the rig's own.
    const bus = start("dbus-daemon", "dbus-daemon", ["--session", "--nofork", "--print-address=1"]);
    await until("the session bus", () => /unix:/.test(bus.output()), 15000);
    env.DBUS_SESSION_BUS_ADDRESS = bus.output().split("\n")[0].trim();

    // 3. The accessibility bus, switched on.
    start("at-spi-bus-launcher", "/usr/libexec/at-spi-bus-launcher", ["--launch-immediately"]);
    const dbusSend = (...args) => spawnSync("dbus-send", ["--session", "--print-reply", ...args], { env });
    await until("the accessibility bus", () =>
      dbusSend("--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress").status === 0, 15000);
    const enabled = dbusSend("--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                             "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true");
    if (enabled.status !== 0) throw new Error("the accessibility bus: " + enabled.stderr);

    // 4. Speech to the log, at the place Orca's speech-dispatcher client looks.
    const speechd = start("speech-dispatcher", "speech-dispatcher",
                          ["--run-single", "--timeout", "0", "--config-dir", speechDir,
                           "--communication-method", "unix_socket", "--socket-path", "default"]);
    await until("speech-dispatcher", () => existsSync(join(runtime, "speech-dispatcher", "speechd.sock")) ||
                                           speechd.child.exitCode !== null, 15000);
    if (speechd.child.exitCode !== null) throw new Error("speech-dispatcher ended: " + speechd.output());

    // 5. Chromium, not headless, its accessibility on from the start.
    browser = await launch({ headless: false, windowSize: "1280,1000",
                             env: { ...env }, args: ["--force-renderer-accessibility", "--window-position=0,0",
                                                     "--disable-features=Translate"] });

    // 6. Orca at its default settings (preferences of its own, none changed), with a debug log
    // that says which mode it is in and why.
    const prefs = join(dir, "orca");
    mkdirSync(prefs);
    const orca = start("orca", "orca", ["-u", prefs, "--debug-file", join(dir, "orca-debug.log")]);
    try {
      await until("Orca to speak", () => readFileSync(logFile, "utf8").includes("Screen reader on") ||
                                          orca.child.exitCode !== null, timeoutMs);
    } catch { /* reported below */ }
    if (!readFileSync(logFile, "utf8").includes("Screen reader on")) {
      // Orca runs once a user, machine-wide: it refuses to start beside another Orca of root's.
      if (/Another screen reader process is already running/.test(orca.output()))
        throw skip("Orca could not start: another Orca runs as this user on this machine");
      throw skip("Orca could not start: " + orca.output().trim().slice(-300));
    }
  } catch (error) {
    await browser?.close();
    await stop();
    throw error;
  }

  const xdotool = (args) => {
    const result = spawnSync("xdotool", args, { env });
    if (result.status !== 0) throw new Error("xdotool " + args.join(" ") + ": " + result.stderr);
  };
  return {
    browser,
    env,
    speech: speechLog(logFile),
    debugLog: () => readFileSync(join(dir, "orca-debug.log"), "utf8"),
    // A key as X names it ("space", "Return", "Home", "Escape", "Right"); resolves to the time
    // just before it was pressed.
    key(name) {
      const at = Date.now();
      xdotool(["key", "--clearmodifiers", name]);
      return at;
    },
    type(text) {
      const at = Date.now();
      xdotool(["type", "--delay", "80", text]);
      return at;
    },
    async stop() {
      await browser?.close();
      await stop();
    },
  };
}

// The log the synthesiser writes: utterances with their times.
function speechLog(file) {
  const read = () => readFileSync(file, "utf8").split("\n").filter((l) => l !== "").map((l) => {
    const tab = l.indexOf("\t");
    return { at: Number(l.slice(0, tab)), text: l.slice(tab + 1).trim() };
  });
  return {
    all: read,
    // A mark to read from: what is said after it.
    mark: () => read().length,
    since: (mark) => read().slice(mark),
    // Waits until what was said since mark satisfies test (given the utterances); resolves to them.
    async waitFor(mark, what, test, timeoutMs = 30000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const said = read().slice(mark);
        if (test(said)) return said;
        if (Date.now() > deadline) {
          throw new Error(`timed out waiting for speech: ${what}\nsaid:\n` +
                          said.map((u) => "  " + u.text).join("\n"));
        }
        await sleep(50);
      }
    },
  };
}
