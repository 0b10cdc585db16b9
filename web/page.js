// The page around the program: starts a run on the built-in bank or on a folder the teacher
// opened, sends the keys to it, shows how it ended, starts it again, keeps the results record of
// the runs when the student asks for it, reports the run to a learning platform when the page is
// a SCORM package's (web/scorm.js: there the platform keeps the record, and a run taken up goes
// on where it was), and offers tests a read-only look at the screen (window.brindlefax). For
// every student: the screen's text for screen readers (screen_text.js), a way from the drill's
// keyboard to the page's controls and back, the sound switch, blinking off for a browser that
// asks for reduced motion, a screen as large as the window, and by touch the keys of each screen beside or below it (touch.js). The plain page
// also works offline once loaded and can be added to a home screen (service-worker.js).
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
  const initials = document.getElementById("initials");
  const initialsLabel = document.getElementById("initials-label");
  const initialsNote = document.getElementById("initials-note");
  const forget = document.getElementById("forget");
  const soundButton = document.getElementById("sound");
  const soundNote = document.getElementById("sound-note");
  const back = document.getElementById("back");
  const panel = document.getElementById("panel");
  const bar = document.getElementById("bar");
  const reducedMotion = window.matchMedia &&
                        window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  const codeField = document.getElementById("code-entry");
  // Inside another page's frame (a learning platform's) a screen reader may stay in its browse
  // mode, where letters and digits never reach the drill. The way out goes with the first status
  // line, which a screen reader says at load even where it does not say the focused screen;
  // hidden, and gone with the next status. A plain space before a hidden span is dropped from
  // what is said, and the two sentences would run together.
  let frameStep = window.self !== window.top
    ? "\u00a0In this frame, press Escape three times first, or Orca+A, for the keys to reach the drill."
    : null;
  // The drill's switches, said with its expanded controls menu.
  function programSwitch(name) {
    try {
      return run && run.state === "running" && run.module
        ? run.module["_brindlefax_page_" + name + "_on"]() === 1 : undefined;
    } catch (error) {
      return undefined;
    }
  }
  const screenText = createBrindlefaxScreenText(document.getElementById("screen-text"),
                                                document.getElementById("announcer"), {
    switches: () => ({ blink: programSwitch("blink"), sound: programSwitch("sound"),
                       chirp: programSwitch("chirp") }),
    // The access code is typed into a password field, so that a screen reader neither speaks
    // nor echoes it; the keys still go to the program, which shows nothing either.
    codeEntry(on) {
      // By touch the strip's own field takes the code; a keyboard's keys, touch or not, go into
      // the password field, or a screen reader would echo them.
      if (on && onScreen() && !touch.typesInField()) codeField.focus({ preventScroll: true });
      else if (!on && document.activeElement === codeField) canvas.focus({ preventScroll: true });
    },
  });
  // Every run writes its record into its own file system, as the terminal program appends to
  // BRINDLEFAX_RESULTS; the page keeps the line only when the box is ticked as the run ends.
  const resultsFile = "/results.jsonl";
  const resultsKey = "brindlefax-results";
  const keepKey = "brindlefax-keep-results"; // the box, remembered for the site
  const resultsNote = document.getElementById("results-note");
  let resultsInMemory = ""; // when the browser keeps no local storage (a private window, file:)
  // Set when the browser refused to store the records (its storage for the site full, or none):
  // they are then in this page's memory only, and the page says so.
  let storageRefused = false;

  function storedResults() {
    if (storageRefused) return resultsInMemory;
    try {
      return window.localStorage.getItem(resultsKey) ?? resultsInMemory;
    } catch (error) {
      return resultsInMemory;
    }
  }

  function storeResults(text) {
    resultsInMemory = text;
    let cause = "";
    try {
      window.localStorage.setItem(resultsKey, text);
    } catch (error) {
      cause = error && error.name === "QuotaExceededError"
        ? "this browser's storage for the page is full"
        : "this browser keeps no storage for the page";
    }
    storageRefused = cause !== "";
    resultsNote.hidden = !storageRefused;
    resultsNote.textContent = storageRefused
      ? "The record of your answers could not be kept in this browser (" + cause + "). " +
        "Download results now: it is lost when this page is closed or reloaded."
      : "";
    showResults();
  }

  function showResults() {
    const runs = storedResults().split("\n").filter((line) => line !== "").length;
    download.hidden = runs === 0 || packageKind !== "";
    forget.hidden = runs === 0 || packageKind !== "";
    initialsLabel.hidden = download.hidden;
    initialsNote.hidden = download.hidden;
    download.textContent = "Download results (" + runs + (runs === 1 ? " run)" : " runs)");
  }

  // The record the run wrote, once, kept when the student asked for it (never in a package:
  // there the platform keeps the answers).
  function collectResults(thisRun) {
    if (thisRun.collected || !thisRun.module || packageKind !== "") return;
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

  // The downloaded file's name, so that a teacher collecting a class's files tells them apart:
  // the date and time of its newest run (the end of the latest record, in this computer's
  // time) and the initials the student typed, letters and digits only. The initials go into
  // the name and nowhere else.
  function resultsFileName(text) {
    let newest = null;
    for (const line of text.split("\n")) {
      if (line === "") continue;
      let when = NaN;
      try {
        const record = JSON.parse(line);
        when = Date.parse(record.end || record.start);
      } catch (error) {
        continue; // a line that is no record names no time
      }
      if (!Number.isNaN(when) && (newest === null || when > newest)) newest = when;
    }
    const two = (n) => String(n).padStart(2, "0");
    let name = "brindlefax-results";
    if (newest !== null) {
      const at = new Date(newest);
      name += "-" + at.getFullYear() + "-" + two(at.getMonth() + 1) + "-" + two(at.getDate()) +
        "-" + two(at.getHours()) + two(at.getMinutes());
    }
    const letters = initials.value.normalize("NFKD").replace(/[^A-Za-z0-9]/g, "").slice(0, 8);
    return name + (letters === "" ? "" : "-" + letters.toUpperCase()) + ".jsonl";
  }

  function saveResults() {
    const text = storedResults();
    if (text === "") return;
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "application/x-ndjson" }));
    link.download = resultsFileName(text);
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

  // --- The learning platform, in a SCORM package (its launch page says which version, and the
  // package's identifier, which names the attempt). ---
  const metaContent = (name) =>
    document.querySelector(`meta[name="${name}"]`)?.getAttribute("content") || "";
  const packageKind = metaContent("brindlefax-package");
  const platformLine = document.getElementById("platform");
  function showPlatformLine(text) {
    platformLine.textContent = text;
    platformLine.hidden = false;
    fit();
  }
  const platform = packageKind === "scorm12" || packageKind === "scorm2004"
    ? createBrindlefaxPlatform(packageKind === "scorm12" ? "1.2" : "2004",
                               metaContent("brindlefax-package-id") || packageKind, showPlatformLine)
    : null;
  // A package's bank is the one its teacher packed in, and the platform keeps the record; the
  // platform's line goes under the status, where a small frame still shows it.
  if (packageKind !== "") {
    folderLabel.hidden = true;
    keepResults.closest("label").hidden = true;
    document.getElementById("keep-note").hidden = true;
    status.after(platformLine);
  }
  // The access-code lockout's exit code: in a package its line says how to start again, and no
  // code is shown.
  const lockoutExitCode = 77;

  let run = null; // { console, state: "starting" | "running" | "ended", exitCode, message }
  let source = { kind: "built-in", files: [] }; // what the next run drills on
  const touchSection = document.getElementById("touch");
  const touch = createBrindlefaxTouch({
    section: touchSection, keys: document.getElementById("touch-keys"),
    entry: document.getElementById("touch-entry"),
    entryLabel: document.getElementById("touch-field-label"),
    field: document.getElementById("touch-field"), turn: document.getElementById("touch-turn"),
    canvas,
  }, {
    send: (codes) => toProgram(codes),
    restart: () => start(),
    layout: () => fit(),
  });

  function say(text, ended) {
    status.textContent = text;
    status.classList.toggle("ended", Boolean(ended));
    if (frameStep) {
      const step = document.createElement("span");
      step.className = "visually-hidden";
      step.textContent = frameStep;
      status.append(step);
      frameStep = null;
    }
  }

  function addMessage(text) {
    messages.textContent += text + "\n";
  }

  // The screen as large as the window allows, in cells of whole device pixels (the console draws
  // its font for that cell size, so the glyphs stay crisp and the box glyphs joined), with the
  // controls beside it where the window is wide, otherwise below it (out of sight below the
  // screen, reached by scrolling or Escape twice, when the window is too small for both). Cells
  // smaller than the least the console draws for their size (7x14 device pixels) show the
  // screen at 640x400 device pixels, scaled down. By touch, the keys take the place of the
  // controls and the controls go below.
  const margin = 8; // CSS pixels around the screen
  const leastCoverage = 0.9;
  // Letters narrower than this (CSS pixels) are too small to read comfortably: in portrait the
  // page asks to turn the device.
  const comfortableCellCss = 6;

  function cellsFor(widthCss, heightCss, ratio) {
    let width = Math.floor(widthCss * ratio / 80);
    let height = Math.floor(heightCss * ratio / 25);
    // The font's cells are twice as high as wide.
    if (width * 2 > height + 1) width = Math.max(1, Math.round(height / 2));
    else if (height > width * 2 + 1) height = width * 2;
    return { width, height };
  }

  // The controls beside the screen or below it (see fit).
  function controlsCells(ratio, windowWidth, windowHeight) {
    const coverage = (cell) => Math.max(cell.width * 80 / ratio / windowWidth,
                                        cell.height * 25 / ratio / windowHeight);
    panel.style.width = "";
    document.body.classList.add("side");
    const side = cellsFor(windowWidth - panel.offsetWidth - 3 * margin, windowHeight - margin,
                          ratio);
    document.body.classList.remove("side");
    // The controls below take the screen's width, and their height depends on it: a few rounds.
    const panelWidth = (cell) => Math.max(Math.min(cell.width * 80 / ratio, windowWidth - margin), 320);
    let below = { width: Math.floor((windowWidth - margin) * ratio / 80), height: 0 };
    for (let round = 0; round < 3; ++round) {
      panel.style.width = panelWidth(below) + "px";
      below = cellsFor(windowWidth - margin, windowHeight - panel.offsetHeight - 3 * margin, ratio);
    }
    let cell = coverage(side) >= coverage(below) ? side : below;
    // Neither leaves the screen nine tenths of the window: the screen takes it, the controls
    // follow below.
    if (coverage(cell) < leastCoverage)
      cell = cellsFor(windowWidth - margin, windowHeight - margin, ratio);
    // In a package the platform's frame may be small, and the status and the platform's line
    // must show with the screen: below it they count against its height (the other controls may
    // follow out of sight).
    let reserved = 0;
    if (packageKind !== "" && cell !== side) {
      document.body.classList.remove("side");
      for (let round = 0; round < 2; ++round) {
        panel.style.width = panelWidth(cell) + "px";
        const last = platformLine.hidden ? status : platformLine;
        reserved = last.getBoundingClientRect().bottom - panel.getBoundingClientRect().top;
        const fitting = cellsFor(windowWidth - margin, windowHeight - reserved - 3 * margin, ratio);
        if (fitting.height < cell.height) cell = fitting;
      }
    }
    document.body.classList.toggle("side", cell === side);
    return { cell, room: { width: windowWidth - margin,
                           height: windowHeight - margin - (reserved > 0 ? reserved + 2 * margin : 0) } };
  }

  // By touch: the keys beside the screen or below it, whichever leaves the screen larger, and
  // the controls below both. In portrait, where the screen across the width has letters too small
  // to read comfortably, a line above the keys asks to turn the device.
  // In a package, as with the controls beside or below (controlsCells), the status and the
  // platform's line show with the screen and its keys.
  function touchCells(ratio, windowWidth, windowHeight) {
    document.body.classList.remove("side");
    document.body.classList.add("touch");
    panel.style.width = "";
    // Their height depends on the controls' width, which follows the screen's: a few rounds.
    let panelWidth = windowWidth - margin;
    let layout = null;
    for (let round = 0; round < 3; ++round) {
      const reserved = packageLinesHeight(panelWidth);
      if (layout && reserved <= layout.reserved) break;
      layout = touchLayout(ratio, windowWidth, windowHeight, reserved);
      const screenWidth = layout.cell.width * 80 / ratio;
      panelWidth = Math.min(Math.max(layout.keysBeside
        ? screenWidth + touchSection.offsetWidth + 2 * margin : screenWidth, 320), windowWidth - margin);
    }
    // Where the keys beside the screen are taller than the room left (a phone on its side), the
    // lines cannot show with them: the screen keeps the whole height, the lines follow below.
    if (layout.reserved > 0 && layout.height + layout.reserved + 2 * margin > windowHeight)
      layout = touchLayout(ratio, windowWidth, windowHeight, 0);
    touch.layout({ beside: layout.keysBeside, turnNote: layout.turnNote && !layout.keysBeside });
    return { cell: layout.cell, room: layout.room };
  }

  // The keys beside the screen or below it, reserved CSS pixels below both kept free; height:
  // what the screen and its keys take.
  function touchLayout(ratio, windowWidth, windowHeight, reserved) {
    const free = windowHeight - (reserved > 0 ? reserved + 2 * margin : 0);
    touchSection.style.width = "";
    touch.layout({ beside: true, turnNote: false });
    const besideRoom = { width: windowWidth - touchSection.offsetWidth - 3 * margin,
                         height: free - margin };
    const beside = cellsFor(besideRoom.width, besideRoom.height, ratio);
    const besideHeight = Math.max(beside.height * 25 / ratio, touchSection.offsetHeight) + margin;
    const turnNote = windowHeight > windowWidth &&
                     (windowWidth - margin) / 80 < comfortableCellCss;
    touch.layout({ beside: false, turnNote });
    touchSection.style.width = windowWidth - margin + "px";
    const belowRoom = { width: windowWidth - margin,
                        height: free - touchSection.offsetHeight - 3 * margin };
    const below = cellsFor(belowRoom.width, belowRoom.height, ratio);
    const belowHeight = below.height * 25 / ratio + touchSection.offsetHeight + 3 * margin;
    const keysBeside = beside.width > below.width;
    touch.layout({ beside: keysBeside, turnNote: turnNote && !keysBeside });
    if (keysBeside) touchSection.style.width = "";
    return keysBeside
      ? { cell: beside, room: besideRoom, height: besideHeight, keysBeside, turnNote, reserved }
      : { cell: below, room: belowRoom, height: belowHeight, keysBeside, turnNote, reserved };
  }

  // In a package: the height from the top of the controls to the bottom of the status or the
  // platform's line below it, with the controls panelWidth CSS pixels wide; 0 outside one.
  function packageLinesHeight(panelWidth) {
    if (packageKind === "") return 0;
    panel.style.width = panelWidth + "px";
    const last = platformLine.hidden ? status : platformLine;
    return last.getBoundingClientRect().bottom - panel.getBoundingClientRect().top;
  }

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    // The window less a scroll bar's room, when it has one.
    const windowWidth = document.documentElement.clientWidth;
    const windowHeight = document.documentElement.clientHeight;
    const byTouch = touch.active();
    let { cell, room } = byTouch ? touchCells(ratio, windowWidth, windowHeight)
      : controlsCells(ratio, windowWidth, windowHeight);
    let scale = 1 / ratio;
    // Smaller cells than the least drawn for their size: the font's own size, scaled down.
    if (cell.width < brindlefaxLeastCellWidth || cell.height < brindlefaxLeastCellHeight) {
      scale = Math.max(Math.min(room.width / 640, room.height / 400), 0.25);
      cell = { width: 8, height: 16 };
    }
    if (run) run.console.setCellSize(cell.width, cell.height);
    const screenWidth = cell.width * 80 * scale;
    canvas.style.width = screenWidth + "px";
    canvas.style.height = cell.height * 25 * scale + "px";
    if (byTouch) {
      // Below, the keys take the screen's width; the controls that and no more than the window.
      const beside = document.body.classList.contains("keys-beside");
      touchSection.style.width = beside ? "" : screenWidth + "px";
      const width = beside ? screenWidth + touchSection.offsetWidth + 2 * margin : screenWidth;
      panel.style.width = Math.min(Math.max(width, 320), windowWidth - margin) + "px";
    } else {
      panel.style.width = document.body.classList.contains("side") ? ""
        : Math.max(Math.min(screenWidth, windowWidth - margin), 320) + "px";
    }
    // A scroll bar that came or went with the new layout changes the room: once more.
    if (document.documentElement.clientWidth !== windowWidth && !refitting) {
      refitting = true;
      fit();
      refitting = false;
    }
  }
  let refitting = false;

  // Browser zoom and a move to a screen of another scaling change the device pixel ratio, not
  // always the window's CSS size.
  function watchPixelRatio() {
    if (!window.matchMedia) return;
    const query = window.matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`);
    query.addEventListener("change", () => {
      fit();
      watchPixelRatio();
    }, { once: true });
  }

  // The final report as the program showed it, kept for the end: the program clears the screen
  // before it ends, and the student should still see their score. Its prompt for a key goes: no
  // key is taken once the program has ended.
  const reportLine = "Your AVERAGE percentage SCORE was: ";
  const promptLine = "Please press any key to continue:";
  const textAt = (cells, row, column, length) => {
    let text = "";
    for (let i = 0; i < length; ++i) text += String.fromCharCode(cells[2 * (row * 80 + column + i)]);
    return text;
  };
  const isFinalReport = (cells) => textAt(cells, 8, 12, reportLine.length) === reportLine;
  function reportWithoutPrompt(cells) {
    const kept = cells.slice();
    for (let row = 0; row < 25; ++row) {
      const line = textAt(kept, row, 0, 80);
      const at = line.indexOf(promptLine);
      if (at < 0) continue;
      for (let i = 0; i < promptLine.length; ++i) kept[2 * (row * 80 + at + i)] = 32;
    }
    return kept;
  }
  function isBlank(cells) {
    for (let i = 0; i < cells.length; i += 2)
      if (cells[i] !== 0 && cells[i] !== 32 && cells[i] !== 255) return false;
    return true;
  }

  function ended(exitCode) {
    if (!run || run.state === "ended") return;
    collectResults(run);
    run.state = "ended";
    run.exitCode = exitCode;
    const fault = run.message ? run.message + "\n" : "";
    // A code only where something went wrong (in a package the lockout's line says what to do).
    const plainEnd = exitCode === 0 || (platform && exitCode === lockoutExitCode);
    const endLine = fault + (plainEnd ? "Brindlefax has ended." : "Brindlefax has ended (exit code " +
                                                                exitCode + ").");
    say(endLine, true);
    if (platform) {
      // What became of the result, once the platform has it (or why it has not).
      const unreported = platform.unreported();
      if (unreported !== "") say(endLine + "\n" + unreported, true);
      else if (!platform.finished()) say(endLine + "\nSending the result to the learning platform ...", true);
      const thisRun = run;
      platform.whenFinished((outcome) => {
        if (run !== thisRun) return;
        say(endLine + "\n" + outcome, true);
        restart.hidden = true;
        fit();
      });
    }
    // The platform has this run's result; a new attempt starts from the platform.
    restart.hidden = Boolean(platform && (platform.finished() || platform.state() === "ending"));
    soundButton.disabled = true;
    // The last screen is said with how the run ended: the kept final report, or the last lines
    // (a lockout's, an error's).
    if (run.finalReport && exitCode === 0 && isBlank(run.cells)) {
      run.console.showCells(run.finalReport);
      screenText.show(run.finalReport, endedWords());
    } else {
      screenText.show(run.cells, endedWords());
    }
    touch.ended(!restart.hidden);
    fit(); // the end line may take more room below the screen
  }

  // What a key on the screen says once the program has ended: how it ended, a record the
  // browser could not keep (a live region of its own, changed in the same moment, would cut
  // these words short or be cut), and the way to Start again.
  function endedWords() {
    return status.textContent + (resultsNote.hidden ? "" : " " + resultsNote.textContent) +
      (restart.hidden ? ""
        : " The button Start again, among the page's controls (Escape twice), runs it anew.");
  }

  function stopped(what) {
    if (!run || run.state === "ended") return;
    run.message = "Brindlefax stopped on an internal error: " + what;
    run.state = "ended";
    run.exitCode = null;
    say(run.message, true);
    restart.hidden = false;
    soundButton.disabled = true;
    touch.ended(true);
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
    screenText.reset();
    const thisRun = { state: "starting", exitCode: null, message: "", finalReport: null, cells: null };
    run = thisRun;
    touch.started();
    thisRun.console = createBrindlefaxConsole(canvas, brindlefaxFont, {
      closed(message) {
        thisRun.message = message;
      },
      // While the drill's blink switch is off nothing blinks, not even the opening screen's
      // text whose colour blinks by itself (for a student who asks for reduced motion).
      blinkSteady() {
        try {
          return Boolean(thisRun.module) && thisRun.module._brindlefax_page_blink_on() === 0;
        } catch (error) {
          return false;
        }
      },
      drawn(cells, cursor) {
        if (run !== thisRun) return;
        thisRun.cells = cells;
        if (isFinalReport(cells)) thisRun.finalReport = reportWithoutPrompt(cells);
        screenText.drawn(cells, cursor);
        touch.drawn(cells);
      },
      waiting(why) {
        if (run === thisRun) screenText.waiting(why);
      },
      sounded(frequencyHz) {
        if (run === thisRun) screenText.sounded(frequencyHz);
      },
    });
    const folderPath = teacherFolders + "/" + source.name;
    thisRun.source = source;
    thisRun.folderPath = folderPath;
    const args = (source.kind === "bank" ? ["--bank", folderPath]
                : source.kind === "source" ? ["--source", folderPath] : [])
      .concat(["--results", resultsFile], reducedMotion ? ["--no-blink"] : [],
              packageKind !== "" ? ["--package"] : []);
    say(source.kind === "built-in" ? "Brindlefax: the built-in question bank."
                                   : "Brindlefax: the questions of the folder " + source.name + ".");
    showSound(false);
    soundButton.disabled = false;
    // In a package the session opens first: the run may take up the attempt's kept place.
    if (platform) {
      platform.open().then(({ resume }) => {
        if (run === thisRun) launch(thisRun, resume !== "" ? args.concat(["--resume", resume]) : args);
      });
    } else {
      launch(thisRun, args);
    }
    fit();
    canvas.focus({ preventScroll: true });
  }

  // What a run taken up (or not) says: the kept place, or why it could not be used.
  function resumed(event) {
    if (event.resumed) {
      say("Brindlefax: this attempt goes on where it was left, at level " + event.level + " after " +
          event.answered + (event.answered === 1 ? " answer." : " answers."));
    } else {
      showPlatformLine("The place kept for this attempt could not be taken up (" + event.problem +
                       "): the drill starts afresh.");
    }
  }

  function launch(thisRun, args) {
    createBrindlefax({
      arguments: args,
      brindlefaxConsole: thisRun.console,
      // The program's one line on stdout sums up the teacher's folder it read.
      print: (text) => { if (run === thisRun) say(text); },
      printErr: (text) => { if (run === thisRun) addMessage(text); },
      brindlefaxReport: (json) => {
        if (run !== thisRun || !platform) return;
        const event = JSON.parse(json);
        if (event.event === "resumed") resumed(event);
        else platform.report(event);
      },
      preRun: [(module) => {
        thisRun.module = module;
        const { source: folderSource, folderPath } = thisRun;
        if (folderSource.kind === "built-in") return;
        module.FS.mkdir(teacherFolders);
        module.FS.mkdir(folderPath);
        for (const file of folderSource.files)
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

  // The keyboard: keys go to the program while its screen (or nothing) has the focus. Escape
  // twice within escapeTwiceMs leaves the screen for the page's controls (the program takes
  // every other key, Tab included, and a single Escape clears a typed line, so it reaches the
  // program once the time is up); Escape on a control, or the button Back to the screen, returns.
  const escapeTwiceMs = 500;
  let heldEscape = null; // { event, timer }

  // A key event, or the codes of the page's own keys (by touch), for the program.
  function toProgram(eventOrCodes) {
    if (!run || run.state === "ended") return false;
    let sent = false;
    if (Array.isArray(eventOrCodes)) {
      releaseEscape();
      screenText.keyTaken();
      sent = run.console.sendKeys(eventOrCodes);
    } else {
      // In a reaction game a key it does not use fires no shot: it is refused, and said so.
      const refusal = screenText.refusal(eventOrCodes.key);
      if (refusal !== null) {
        screenText.say(refusal);
        return true;
      }
      // Home goes back to the menu wherever "#" does: "#" sits on different keys on different
      // keyboards (Shift-3 on some, not on others).
      const key = eventOrCodes.key === brindlefaxMenuKeyName && plainKey(eventOrCodes) &&
                  screenText.menuKeyOnScreen() ? { key: "#" } : eventOrCodes;
      if (brindlefaxKeyCodes(key) === null) return false;
      // Said before the key goes: the program may draw its next screen at once.
      screenText.keyTaken();
      sent = run.console.keyDown(key);
    }
    if (!sent) return false;
    if (!run.console.audioAvailable() && !run.noAudioSaid) {
      run.noAudioSaid = true;
      addMessage("This browser offers no Web Audio: Brindlefax runs silently.");
    }
    return true;
  }

  function releaseEscape() {
    if (!heldEscape) return;
    const { event, timer } = heldEscape;
    heldEscape = null;
    clearTimeout(timer);
    toProgram(event);
  }

  // To the page's controls, all of them and their notes in sight (they follow the screen in a
  // narrow or zoomed window), and back to the screen, each said.
  function leaveScreen() {
    const first = Array.from(bar.querySelectorAll("button, input")).find((control) =>
      !control.hidden && control.getClientRects().length > 0);
    panel.scrollIntoView({ block: "start" });
    (first || back).focus({ preventScroll: true });
    screenText.say("The page's controls. Tab moves among them; Escape goes back to the drill.");
  }

  function onScreen() {
    const active = document.activeElement;
    return active === canvas || active === codeField || active === document.body || active === null;
  }

  function backToScreen() {
    canvas.focus({ preventScroll: true });
    canvas.scrollIntoView({ block: "nearest" });
    screenText.say("Back to the drill: " + (run && run.state === "ended" ? endedWords()
                                                                          : screenText.lastWords()));
  }

  const plainKey = (event) => !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
  document.addEventListener("keydown", (event) => {
    if (!onScreen()) {
      if (event.key === "Escape" && plainKey(event)) {
        event.preventDefault();
        backToScreen();
      }
      return;
    }
    if (event.key === "Escape" && plainKey(event) && !event.repeat) {
      event.preventDefault();
      if (heldEscape) {
        clearTimeout(heldEscape.timer);
        heldEscape = null;
        leaveScreen();
      } else {
        heldEscape = { event, timer: setTimeout(releaseEscape, escapeTwiceMs) };
      }
      return;
    }
    releaseEscape();
    if (toProgram(event)) {
      event.preventDefault();
    } else if (run && run.state === "ended" && brindlefaxKeyCodes(event) !== null) {
      event.preventDefault();
      screenText.say(endedWords());
    }
  });
  back.addEventListener("click", backToScreen);
  // Keys go to the program wherever the page was clicked, but for its controls.
  document.addEventListener("mouseup", (event) => {
    if (!(event.target.closest && event.target.closest("button, input, label"))) {
      canvas.focus({ preventScroll: true });
    }
  });

  // The sound switch of the drill (E, then E), shown and switched here too. Browsers let a page
  // sound only after a key or a click, so the tones are heard from then on.
  function programSoundOn() {
    try {
      return run && run.state === "running" && run.module
        ? run.module._brindlefax_page_sound_on() === 1 : false;
    } catch (error) {
      return false;
    }
  }

  function showSound(on) {
    // Unchanged, nothing is touched: a screen reader hears of every change.
    if (soundButton.getAttribute("aria-pressed") === String(on) && soundNote.textContent !== "") return;
    soundButton.setAttribute("aria-pressed", String(on));
    soundButton.textContent = on ? "Sound: on" : "Sound: off";
    soundNote.textContent = on
      ? "Sound is on: the drill's tones and its bell. The Sound button, or E then E in the drill, turns it off."
      : "Sound is off: only the bell sounds. The Sound button, or E then E in the drill, turns it on.";
  }

  soundButton.addEventListener("click", () => {
    if (!run || run.state !== "running" || !run.module) return;
    const on = !programSoundOn();
    run.console.startSound();
    try {
      run.module._brindlefax_page_set_sound(on ? 1 : 0);
    } catch (error) {
      return;
    }
    showSound(programSoundOn());
  });
  screenText.onUpdate(() => {
    if (run && run.state === "running") showSound(programSoundOn());
  });
  if (reducedMotion) document.getElementById("blink-note").hidden = false;
  window.addEventListener("resize", fit);
  watchPixelRatio();
  // The run's place with the settings as they are now, for the platform to keep.
  function suspendData() {
    try {
      return run && run.state === "running" && run.module
        ? run.module.UTF8ToString(run.module._brindlefax_page_suspend_data()) : "";
    } catch (error) {
      return "";
    }
  }

  window.addEventListener("pagehide", () => {
    const kept = suspendData();
    leaveRun(run);
    if (platform) platform.leave(kept);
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

  // The plain page starts offline once loaded and can be added to a home screen: its web app
  // manifest, and the service worker that keeps its files. A SCORM package's page does neither:
  // the learning platform's site is not the package's to cache.
  if (packageKind === "") {
    const links = [["manifest", "manifest.webmanifest"], ["apple-touch-icon", "icon-180.png"]];
    for (const [rel, href] of links) {
      const link = document.createElement("link");
      link.rel = rel;
      link.href = href;
      document.head.appendChild(link);
    }
    if ("serviceWorker" in navigator && /^https?:$/.test(window.location.protocol))
      window.addEventListener("load", () => {
        navigator.serviceWorker.register("service-worker.js").catch((error) =>
          addMessage("This page cannot be kept for offline use: " + error.message));
      });
  }

  // A read-only look for tests and benchmarks.
  window.brindlefax = Object.freeze({
    screen: () => run.console.screen(),
    screenText: () => screenText.lines(),
    sound: () => run.console.sound(),
    state: () => ({ state: run.state, exitCode: run.exitCode, message: run.message,
                    status: status.textContent, messages: messages.textContent,
                    platform: platformLine.hidden ? "" : platformLine.textContent,
                    platformState: platform ? platform.state() : "",
                    platformPending: platform ? platform.pending() : 0 }),
    results: () => storedResults(),
  });

  start();
})();
