// Headless chromium driven over the DevTools protocol on a pipe (--remote-debugging-pipe), and a
// static file server for the page: what the browser tests and benchmarks need, with nothing
// installed from a registry.
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const contentTypes = {
  ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
  ".png": "image/png", ".json": "application/json", ".webmanifest": "application/manifest+json",
};

// Serves dir on 127.0.0.1 at port (a free one when 0); resolves to { url, port, close }. close
// ends every connection too, so the page finds nothing there afterwards.
export function serve(dir, { port = 0 } = {}) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    let file = join(dir, path.endsWith("/") ? path + "index.html" : path);
    if (!file.startsWith(dir)) file = join(dir, "missing");
    try {
      if (!statSync(file).isFile()) throw new Error("not a file");
      response.writeHead(200, { "Content-Type": contentTypes[extname(file)] || "application/octet-stream",
                                "Cache-Control": "no-store" });
      response.end(readFileSync(file));
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => {
    server.listen(port, "127.0.0.1", () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, port: server.address().port,
                close: () => new Promise((done) => {
                  server.close(done);
                  server.closeAllConnections();
                }) });
    });
  });
}

export function chromiumPath() {
  return process.env.CHROMIUM || "/usr/bin/chromium";
}

// Starts headless chromium (or, with headless false, a window on the display of env, with its
// accessibility on for a screen reader: env and args are added to chromium's); resolves to a
// browser with newPage() and close().
export async function launch({ windowSize = "1024,768", headless = true, env = {}, args: extra = [] } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "brindlefax-chromium-"));
  const args = [...(headless ? ["--headless"] : []), ...extra, "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-dev-shm-usage",
                "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                "--autoplay-policy=no-user-gesture-required", "--mute-audio",
                `--window-size=${windowSize}`, `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  args.push("about:blank");
  const child = spawn(chromiumPath(), args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"],
                                              env: { ...process.env, ...env } });
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr += chunk; });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];

  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  let buffer = Buffer.alloc(0);
  fromBrowser.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    let end;
    while ((end = buffer.indexOf(0)) >= 0) {
      const message = JSON.parse(buffer.subarray(0, end).toString("utf8"));
      buffer = buffer.subarray(end + 1);
      if (message.id !== undefined && pending.has(message.id)) {
        const { resolve, reject } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} (${message.error.code})`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  exited.then(() => {
    for (const { reject } of pending.values())
      reject(new Error("chromium ended: " + stderr.slice(-2000)));
    pending.clear();
  });

  function send(method, params = {}, sessionId = undefined) {
    const id = nextId++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    toBrowser.write(JSON.stringify(message) + "\0");
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  }

  await send("Browser.getVersion");

  return {
    process: child,
    async newPage() {
      const { targetId } = await send("Target.createTarget", { url: "about:blank" });
      const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
      const call = (method, params) => send(method, params, sessionId);
      const consoleLines = [];
      listeners.push((message) => {
        if (message.sessionId !== sessionId) return;
        if (message.method === "Runtime.consoleAPICalled")
          consoleLines.push(message.params.args.map((a) => a.value ?? a.description).join(" "));
        if (message.method === "Runtime.exceptionThrown")
          consoleLines.push("exception: " + message.params.exceptionDetails.text + " " +
                            (message.params.exceptionDetails.exception?.description ?? ""));
      });
      await call("Page.enable");
      await call("Runtime.enable");
      const page = {
        targetId,
        call,
        consoleLines,
        async goto(url) {
          await call("Page.navigate", { url });
        },
        // The value of a JavaScript expression (awaited when it is a promise).
        async evaluate(expression) {
          const result = await call("Runtime.evaluate",
                                    { expression, awaitPromise: true, returnByValue: true });
          if (result.exceptionDetails)
            throw new Error("page: " + (result.exceptionDetails.exception?.description ??
                                        result.exceptionDetails.text));
          return result.result.value;
        },
        // Polls until the expression is truthy; resolves to its value.
        async waitFor(expression, timeoutMs = 15000, what = expression) {
          const deadline = Date.now() + timeoutMs;
          for (;;) {
            const value = await page.evaluate(`(() => { try { return ${expression}; } catch (e) { return null; } })()`);
            if (value) return value;
            if (Date.now() > deadline)
              throw new Error(`timed out waiting for ${what}\n` + consoleLines.join("\n"));
            await new Promise((r) => setTimeout(r, 20));
          }
        },
        // A key as the keyboard sends it: key is the DOM key value ("a", "Enter", "ArrowLeft").
        async press(key) {
          const named = {
            Enter: { code: "Enter", keyCode: 13, text: "\r" }, Escape: { code: "Escape", keyCode: 27 },
            Backspace: { code: "Backspace", keyCode: 8 }, Tab: { code: "Tab", keyCode: 9 },
            ArrowUp: { code: "ArrowUp", keyCode: 38 }, ArrowDown: { code: "ArrowDown", keyCode: 40 },
            ArrowLeft: { code: "ArrowLeft", keyCode: 37 }, ArrowRight: { code: "ArrowRight", keyCode: 39 },
            Home: { code: "Home", keyCode: 36 }, End: { code: "End", keyCode: 35 },
            Delete: { code: "Delete", keyCode: 46 }, F1: { code: "F1", keyCode: 112 },
          }[key];
          const info = named ?? { code: "Key" + key.toUpperCase(), keyCode: key.toUpperCase().charCodeAt(0),
                                  text: key };
          const base = { key, code: info.code, windowsVirtualKeyCode: info.keyCode };
          await call("Input.dispatchKeyEvent", { type: info.text ? "keyDown" : "rawKeyDown",
                                                 ...base, text: info.text });
          await call("Input.dispatchKeyEvent", { type: "keyUp", ...base });
        },
        // A tap of one finger at (x, y), CSS pixels of the viewport (touch emulation on).
        async tap(x, y) {
          await call("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
          await call("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        },
        async screenshot() {
          const { data } = await call("Page.captureScreenshot", { format: "png" });
          return Buffer.from(data, "base64");
        },
        async metrics() {
          const { metrics } = await call("Performance.getMetrics");
          return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
        },
      };
      return page;
    },
    async close() {
      try {
        await Promise.race([send("Browser.close"), new Promise((r) => setTimeout(r, 2000))]);
      } catch { /* already gone */ }
      if (child.exitCode === null) child.kill("SIGKILL");
      await exited;
      try {
        rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch { /* chromium's helpers may still be writing; the folder is in the temporary dir */ }
    },
  };
}
