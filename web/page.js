// The page around the program: starts a run on the built-in bank or on a folder the teacher
// opened, sends the keys to it, shows how it ended, starts it again, keeps the results record of
// the runs when the student asks for it, reports the run to a learning platform when the page is
// a SCORM package's (web/scorm.js), and offers tests a read-only look at the screen
// (window.brindlefax).
"use strict";

(function () {
  const canvas = document.getElementById("screen");
  const status = document.getElementById("status");
  const restart = document.getElementById("restart");
  const builtIn = document.getElementById("built-in");
  const folder = document.getElementById("folder");
  const messages = document.getElementById("messages");
  const folderLabel = document.querySelector('label[for="folder"]');
  // A teacher's folder goes into /folders under its own name, so that messages name it.
  const teacherFolders = "/folders";
  const levelFiles = ["level1.txt", "level2.txt", "level3.txt", "level4.txt"];
  const bankFiles = ["QIBCODER", "QIB.hfT", "QIB.hfE", "QIB.hfM", "QIB.hfH"];
  const keepResults = document.getElementById("keep-results");
  const download = document.getElementById("download");
  const forget = document.getElementById("forget");
  // Every run writes its record into its own file system, as the terminal program appends to
  // BRINDLEFAX_RESULTS; the page keeps the line only when the box is ticked as the run ends.
  const resultsFile = "/results.jsonl";
  const resultsKey = "brindlefax-results";
  const keepKey = "brindlefax-keep-results"; // the box, remembered for the site
  let resultsInMemory = ""; // when the browser keeps no local storage (a private window, file:)

  function storedResults() {
    try {
      return window.localStorage.getItem(resultsKey) ?? resultsInMemory;
    } catch (error) {
      return resultsInMemory;
    }
  }

  function storeResults(text) {
    resultsInMemory = text;
    try {
      window.localStorage.setItem(resultsKey, text);
    } catch (error) {
      // Kept in memory for this page only.
    }
    showResults();
  }

  function showResults() {
    const runs = storedResults().split("\n").filter((line) => line !== "").length;
    download.hidden = runs === 0;
    forget.hidden = runs === 0;
    download.textContent = "Download results (" + runs + (runs === 1 ? " run)" : " runs)");
  }

  // The record the run wrote, once, kept when the student asked for it.
  function collectResults(thisRun) {
    if (thisRun.collected || !thisRun.module) return;
    thisRun.collected = true;
    let line = "";
    try {
      if (thisRun.module.FS.analyzePath(resultsFile).exists)
        line = thisRun.module.FS.readFile(resultsFile, { encoding: "utf8" });
    } catch (error) {
      return;
    }
    if (line !== "" && keepResults.checked) storeResults(storedResults() + line);
  }

  // A run left before its end (the page closed or reloaded, another folder opened): its answers
  // so far go into the record as an interrupted run.
  function leaveRun(thisRun) {
    if (!thisRun || thisRun.state !== "running" || !thisRun.module) return;
    try {
      thisRun.module._brindlefax_page_closing();
    } catch (error) {
      return;
    }
    collectResults(thisRun);
  }

  function saveResults() {
    const text = storedResults();
    if (text === "") return;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "application/x-ndjson" }));
    link.download = "brindlefax-results.jsonl";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  let keepInMemory = null;
  function storedKeep() {
    try {
      return window.localStorage.getItem(keepKey) ?? keepInMemory;
    } catch (error) {
      return keepInMemory;
    }
  }

  function storeKeep(checked) {
    keepInMemory = checked ? "1" : "0";
    try {
      window.localStorage.setItem(keepKey, keepInMemory);
    } catch (error) {
      // Remembered for this page only.
    }
  }

  // --- The learning platform, in a SCORM package (its launch page says which version). ---
  const packageKind =
    document.querySelector('meta[name="brindlefax-package"]')?.getAttribute("content") || "";
  const platformLine = document.getElementById("platform");
  const platform = packageKind === "scorm12" || packageKind === "scorm2004"
    ? createBrindlefaxPlatform(packageKind === "scorm12" ? "1.2" : "2004", (text) => {
      platformLine.textContent = text;
      platformLine.hidden = false;
      fit();
    })
    : null;
  // A package's bank is the one its teacher packed in.
  if (packageKind !== "") folderLabel.hidden = true;

  let run = null; // { console, state: "starting" | "running" | "ended", exitCode, message }
  let source = { kind: "built-in", files: [] }; // what the next run drills on

  function say(text, ended) {
    status.textContent = text;
    status.classList.toggle("ended", Boolean(ended));
  }

  function addMessage(text) {
    messages.textContent += text + "\n";
  }

  // The screen as large as the window allows: whole multiples of the 640x400 pixels of the
  // display (device pixels, so that a desktop scaled to 125 % or 150 % stays crisp too) when it
  // fits at least once, otherwise scaled down to the window.
  function fit() {
    const spare = document.getElementById("bar").offsetHeight + messages.offsetHeight +
                  platformLine.offsetHeight + 24;
    const fits = Math.min(window.innerWidth / 640, (window.innerHeight - spare) / 400);
    const pixelRatio = window.devicePixelRatio || 1;
    const scale = fits * pixelRatio >= 1 ? Math.floor(fits * pixelRatio) / pixelRatio
                                         : Math.max(fits, 0.25);
    canvas.style.width = 640 * scale + "px";
    canvas.style.height = 400 * scale + "px";
    document.getElementById("bar").style.width = 640 * scale + "px";
  }

  function ended(exitCode) {
    if (!run || run.state === "ended") return;
    collectResults(run);
    run.state = "ended";
    run.exitCode = exitCode;
    const fault = run.message ? run.message + "\n" : "";
    say(fault + "Brindlefax has ended (exit code " + exitCode + ").", true);
    // The platform has this run's result; a new attempt starts from the platform.
    restart.hidden = Boolean(platform && platform.finished());
    fit(); // the end line may take more room below the screen
  }

  function stopped(what) {
    if (!run || run.state === "ended") return;
    run.message = "Brindlefax stopped on an internal error: " + what;
    run.state = "ended";
    run.exitCode = null;
    say(run.message, true);
    restart.hidden = false;
    fit();
  }

  // The program's code, compiled once for every run of the page.
  let compiled = null;
  function compiledProgram() {
    if (!compiled) {
      const bytes = () => fetch("brindlefax.wasm").then((response) => {
        if (!response.ok) throw new Error("brindlefax.wasm: " + response.status);
        return response.arrayBuffer();
      }).then((buffer) => WebAssembly.compile(buffer));
      compiled = WebAssembly.compileStreaming
        ? WebAssembly.compileStreaming(fetch("brindlefax.wasm")).catch(bytes) : bytes();
    }
    return compiled;
  }

  function start() {
    if (run) {
      leaveRun(run);
      run.console.kill();
    }
    messages.textContent = "";
    restart.hidden = true;
    builtIn.hidden = source.kind === "built-in";
    const thisRun = { state: "starting", exitCode: null, message: "" };
    run = thisRun;
    thisRun.console = createBrindlefaxConsole(canvas, brindlefaxFont, {
      closed(message) {
        thisRun.message = message;
      },
    });
    const folderPath = teacherFolders + "/" + source.name;
    const args = (source.kind === "bank" ? ["--bank", folderPath]
                : source.kind === "source" ? ["--source", folderPath] : [])
      .concat(["--results", resultsFile]);
    say(source.kind === "built-in" ? "Brindlefax: the built-in question bank. Sound starts with the first key."
                                   : "Brindlefax: the questions of the folder " + source.name + ".");
    if (platform) platform.begin();
    createBrindlefax({
      arguments: args,
      brindlefaxConsole: thisRun.console,
      // The program's one line on stdout sums up the teacher's folder it read.
      print: (text) => { if (run === thisRun) say(text); },
      printErr: (text) => { if (run === thisRun) addMessage(text); },
      brindlefaxReport: (json) => {
        if (run === thisRun && platform) platform.report(JSON.parse(json));
      },
      preRun: [(module) => {
        thisRun.module = module;
        if (source.kind === "built-in") return;
        module.FS.mkdir(teacherFolders);
        module.FS.mkdir(folderPath);
        for (const file of source.files)
          module.FS.writeFile(folderPath + "/" + file.name, file.bytes);
      }],
      instantiateWasm(imports, receive) {
        compiledProgram()
          .then((module) => WebAssembly.instantiate(module, imports).then((instance) =>
            receive(instance, module)))
          .catch((error) => { if (run === thisRun) stopped(String(error)); });
        return {};
      },
      onRuntimeInitialized() {
        if (run === thisRun) thisRun.state = "running";
      },
      onExit(code) {
        if (run === thisRun) ended(code);
      },
      onAbort(what) {
        if (run === thisRun) stopped(String(what));
      },
    }).catch((error) => {
      if (run === thisRun) stopped(String(error));
    });
    fit();
    canvas.focus();
  }

  // What a folder lacks: null when it is whole, else the line that says so.
  function folderTrouble(name, names, kind) {
    const wanted = kind === "source" ? levelFiles : bankFiles;
    const missing = wanted.filter((f) => !names.includes(f));
    if (missing.length === 0) return null;
    const list = (items) => items.length === 1 ? items[0]
      : items.slice(0, -1).join(", ") + " and " + items[items.length - 1];
    return "The folder " + name + " has no " + list(missing) + ": " +
      (kind === "source" ? "a folder of questions needs the four level files " + list(levelFiles)
                         : "a question bank needs the five files " + list(bankFiles)) + ".";
  }

  // A folder the teacher picked: its own files (not those of folders inside it). Level files and
  // no bank files make it a source folder to pack; any bank file makes it a bank folder. A folder
  // that lacks one of its files is named with what it lacks, and the run on screen goes on.
  async function openFolder(fileList) {
    const files = [];
    let name = "";
    for (const file of fileList) {
      const parts = (file.webkitRelativePath || file.name).split("/");
      if (parts.length > 2) continue;
      if (parts.length === 2) name = parts[0];
      files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    }
    if (name === "" || name === "." || name === "..") name = "you opened";
    const names = files.map((f) => f.name);
    const isBank = bankFiles.some((f) => names.includes(f));
    const isSource = !isBank && levelFiles.some((f) => names.includes(f));
    if (!isBank && !isSource) {
      messages.textContent = "The folder " + name + " holds neither the level files " +
        levelFiles.join(", ") + " nor the bank files " + bankFiles.join(", ") + ".\n";
      fit();
      return;
    }
    const trouble = folderTrouble(name, names, isSource ? "source" : "bank");
    if (trouble) {
      messages.textContent = trouble + "\n";
      fit();
      return;
    }
    source = { kind: isSource ? "source" : "bank", files, name };
    start();
  }

  if (typeof WebAssembly !== "object") {
    say("This browser cannot run Brindlefax: it has no WebAssembly. Please use a current browser.",
        true);
    return;
  }
  if (typeof createBrindlefax !== "function" || typeof brindlefaxFont !== "string") {
    say("Brindlefax could not be loaded: brindlefax.js or font.js is missing beside this page.",
        true);
    return;
  }

  document.addEventListener("keydown", (event) => {
    if (!run || run.state === "ended") return;
    if (event.target === folder) return;
    if (run.console.keyDown(event)) {
      event.preventDefault();
      if (!run.console.audioAvailable() && !run.noAudioSaid) {
        run.noAudioSaid = true;
        addMessage("This browser offers no Web Audio: Brindlefax runs silently.");
      }
    }
  });
  // Keys go to the program wherever the page was clicked.
  document.addEventListener("mouseup", () => {
    if (document.activeElement !== folder) canvas.focus();
  });
  window.addEventListener("resize", fit);
  window.addEventListener("pagehide", () => {
    leaveRun(run);
    if (platform) platform.leave();
  });
  download.addEventListener("click", saveResults);
  // The record stays in this browser for whoever uses it next: a shared computer's student
  // clears it once it is downloaded.
  forget.addEventListener("click", () => {
    if (window.confirm("Clear the kept results of this browser? Download them first if your teacher needs them."))
      storeResults("");
  });
  // A teacher's link ticks the box; otherwise it is as this site's student last left it.
  if (new URLSearchParams(window.location.search).get("results") === "1") storeKeep(true);
  keepResults.checked = storedKeep() === "1";
  keepResults.addEventListener("change", () => storeKeep(keepResults.checked));
  showResults();
  restart.addEventListener("click", start);
  builtIn.addEventListener("click", () => {
    source = { kind: "built-in", files: [] };
    start();
  });
  folder.addEventListener("change", () => {
    // A copy: clearing the input below empties its list while the files are still being read.
    if (folder.files.length > 0) openFolder(Array.from(folder.files));
    folder.value = "";
  });

  // A read-only look for tests and benchmarks.
  window.brindlefax = Object.freeze({
    screen: () => run.console.screen(),
    sound: () => run.console.sound(),
    state: () => ({ state: run.state, exitCode: run.exitCode, message: run.message,
                    status: status.textContent, messages: messages.textContent,
                    platform: platformLine.hidden ? "" : platformLine.textContent }),
    results: () => storedResults(),
  });

  start();
})();
