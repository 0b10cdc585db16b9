// The page's report to a learning platform, when the page is the launch page of a SCORM package
// (SCORM 1.2 or 2004): the run's answers as interactions, the run's place as suspend data (a
// closed tab suspends the attempt, and the next session takes it up), and at the end the whole
// attempt's score and status. The events come from the program (web/main.cpp), built from the
// same data as the results record; no secret word and no access code is among them.
//
// What it keeps to:
//   - An attempt's result is never taken back: in review or browse mode, or without credit,
//     nothing is sent; a finished attempt taken up again keeps its status (passed stays passed)
//     and its score is not lowered, while its new answers are added.
//   - Completion means answering: a run that ends with no answer leaves the attempt incomplete.
//   - A pass mark comes from the platform (the manifest's mastery score, 1.2, or scaled passing
//     score, 2004); a completed drill passes too (but a 2004 platform judges success from the
//     score and the pass mark itself, and the end line says what it judged).
//   - One attempt, one tab: a second page on the same attempt says so and reports nothing.
//   - The platform's calls never delay the screen: they wait in a queue and run one at a time
//     after the next frame is drawn, and all at once only when the page is closed.
//   - Its faults never stop the drill: a refusal or a throw is told in one line (trouble), with
//     the platform's own error code and text.
"use strict";

// The platform's API object by the usual search: this window and its parents, then the window
// that opened this one and its parents. name: "API" (SCORM 1.2) or "API_1484_11" (SCORM 2004).
// Gives { api, home }, home the window that holds it; api null when there is none.
function brindlefaxFindPlatformApi(name, start = window) {
  function searchUp(from) {
    let win = from;
    for (let hops = 0; win && hops < 100; ++hops) {
      try {
        if (win[name]) return { api: win[name], home: win };
      } catch (error) {
        // A window of another site: its API is not ours to use.
      }
      if (!win.parent || win.parent === win) break;
      win = win.parent;
    }
    return null;
  }
  let found = searchUp(start);
  try {
    if (!found && start.opener) found = searchUp(start.opener);
  } catch (error) {
    found = null;
  }
  return found ?? { api: null, home: null };
}

// The name of the attempt's lock: the package, and the platform's page that holds the API where
// it can be read (its address names the activity and attempt on most platforms; two tabs on one
// attempt show the same one).
function brindlefaxAttemptName(attempt, home) {
  let where = "";
  try {
    where = home ? home.location.pathname + home.location.search : "";
  } catch (error) {
    where = ""; // a platform page of another site
  }
  return "brindlefax-attempt " + attempt + " " + where;
}

// Times as each version writes them.
function brindlefaxScormTimes(v12) {
  const two = (n) => String(n).padStart(2, "0");
  return {
    // A span of ms: 1.2 "HH:MM:SS.SS", 2004 "PT#H#M#S".
    span(ms) {
      const hundredths = Math.max(0, Math.round(ms / 10));
      const hours = Math.floor(hundredths / 360000);
      const minutes = Math.floor(hundredths / 6000) % 60;
      const seconds = (hundredths % 6000) / 100;
      if (v12) {
        const [whole, part] = seconds.toFixed(2).split(".");
        return `${two(hours)}:${two(minutes)}:${whole.padStart(2, "0")}.${part}`;
      }
      return `PT${hours}H${minutes}M${seconds.toFixed(2)}S`;
    },
    // A moment: 1.2 the time of day "HH:MM:SS", 2004 "YYYY-MM-DDThh:mm:ss.ssZ".
    moment(date) {
      if (v12) return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
      return date.toISOString().slice(0, 22) + "Z";
    },
  };
}

// The calls and data model names of each version.
const brindlefaxScormNames = {
  "1.2": {
    api: "API",
    initialize: "LMSInitialize", finish: "LMSFinish", get: "LMSGetValue", set: "LMSSetValue",
    commit: "LMSCommit", error: "LMSGetLastError", errorText: "LMSGetErrorString",
    status: "cmi.core.lesson_status", raw: "cmi.core.score.raw", min: "cmi.core.score.min",
    max: "cmi.core.score.max", session: "cmi.core.session_time", exit: "cmi.core.exit",
    entry: "cmi.core.entry", mode: "cmi.core.lesson_mode", credit: "cmi.core.credit",
    passMark: "cmi.student_data.mastery_score", response: "student_response", time: "time",
    wrong: "wrong", normalExit: "",
  },
  "2004": {
    api: "API_1484_11",
    initialize: "Initialize", finish: "Terminate", get: "GetValue", set: "SetValue",
    commit: "Commit", error: "GetLastError", errorText: "GetErrorString",
    status: "cmi.completion_status", success: "cmi.success_status", raw: "cmi.score.raw",
    min: "cmi.score.min", max: "cmi.score.max", scaled: "cmi.score.scaled",
    session: "cmi.session_time", exit: "cmi.exit", entry: "cmi.entry", mode: "cmi.mode",
    credit: "cmi.credit", passMark: "cmi.scaled_passing_score", response: "learner_response",
    time: "timestamp", wrong: "incorrect", normalExit: "normal",
  },
};

// How long a second page waits for the attempt's lock before it says another page holds it: the
// page before it in the same tab (a reload) lets go as it goes.
const brindlefaxAttemptLockWaitMs = 400;

// version: "1.2" or "2004"; attempt: the package's identifier, which names the attempt's lock;
// trouble(text): shows the one line about the platform. start: where the API search starts.
function createBrindlefaxPlatform(version, attempt, trouble, start = window) {
  const v12 = version === "1.2";
  const names = brindlefaxScormNames[v12 ? "1.2" : "2004"];
  const { api, home } = brindlefaxFindPlatformApi(names.api, start);
  const times = brindlefaxScormTimes(v12);
  // "none" (no API), "elsewhere" (another page has the attempt), "refused" (no session), then
  // "open" (reporting), "practice" (review, browse or no credit: the session reports nothing),
  // and "finished" once the session is over.
  let state = api ? "found" : "none";
  let opening = null;
  let practice = ""; // why a practice session reports nothing
  let startedAt = 0;
  let interactions = 0;
  let held = { finished: false, status: "", success: "", score: null }; // the attempt as it came
  let passMark = null; // 0..100
  let keptText = ""; // the suspend data the platform holds now
  let firstRefusal = "";
  let outcome = "";
  const whenFinished = [];
  const queue = []; // calls waiting: { method, args } in order
  let scheduled = false;
  let releaseAttempt = () => {};

  function refused(what) {
    // Refused before a session is open (it is open elsewhere, or over: the frame reloaded after
    // its finish), nothing has been sent yet.
    const text = state === "found"
      ? "The learning platform did not open a session (" + what + "): this run is not reported to it."
      : "The learning platform did not take the result (" + what + ").";
    if (firstRefusal === "") firstRefusal = what;
    trouble(text);
  }

  // The platform's own account of its last error: "error 391: General Commit Failure".
  function lastError() {
    let code = "";
    try {
      code = String(api[names.error]() ?? "");
    } catch (error) {
      return "";
    }
    if (code === "" || code === "0") return "";
    let text = "";
    try {
      text = String(api[names.errorText](code) ?? "").trim();
    } catch (error) {
      text = "";
    }
    return "error " + code + (text !== "" ? ": " + text : "");
  }

  // One call of the API, now; false when the platform said no or threw.
  function call(method, ...args) {
    try {
      const result = api[method](...args);
      if (result === true || result === "true") return true;
      const error = lastError();
      refused(error !== "" ? error : "it answered " + String(result) + ", with no error code");
    } catch (error) {
      refused("its interface failed: " + (error && error.message ? error.message : String(error)));
    }
    return false;
  }

  // A value the platform holds, "" when it has none or fails (reading is only a courtesy).
  function get(name) {
    try {
      return String(api[names.get](name) ?? "");
    } catch (error) {
      return "";
    }
  }

  // --- The queue: calls run one to a task, each after the next frame is drawn, so that a slow
  // platform never holds up what the student sees; a commit waits at its end for what follows.
  // An item is a call of the API by name, or a function that reads from it. ---
  function enqueue(method, ...args) {
    const tail = queue[queue.length - 1];
    if (tail && tail.method === names.commit && method !== names.commit && method !== names.finish)
      queue.splice(queue.length - 1, 0, { method, args });
    else if (!(tail && tail.method === names.commit && method === names.commit))
      queue.push({ method, args });
    schedule();
  }
  const set = (name, value) => enqueue(names.set, name, String(value));
  const commit = () => enqueue(names.commit, "");

  function afterNextFrame(then) {
    let done = false;
    const go = () => {
      if (done) return;
      done = true;
      setTimeout(then, 0);
    };
    // A hidden page draws no frames: the timer alone.
    if (!document.hidden && typeof requestAnimationFrame === "function") requestAnimationFrame(go);
    setTimeout(go, document.hidden ? 0 : 100);
  }

  function schedule() {
    if (scheduled || queue.length === 0) return;
    scheduled = true;
    // A page out of sight draws nothing and gets its timers late: everything at once.
    if (document.hidden) {
      setTimeout(() => {
        scheduled = false;
        flush();
      }, 0);
      return;
    }
    afterNextFrame(() => {
      scheduled = false;
      runOne();
      schedule();
    });
  }

  function runOne() {
    const item = queue.shift();
    if (!item) return;
    if (typeof item.method === "function") {
      item.method(); // a look at what the platform made of the values so far
      return;
    }
    if (item.method === names.finish) {
      call(names.finish, "");
      finished();
      return;
    }
    call(item.method, ...item.args);
  }

  function flush() {
    while (queue.length > 0) runOne();
  }

  function finished() {
    const reported = state === "ending";
    state = "finished";
    releaseAttempt();
    if (reported && firstRefusal !== "")
      outcome = "The learning platform did not take all of this run's result (" + firstRefusal + ").";
    for (const then of whenFinished.splice(0)) then(outcome);
  }

  // --- Opening: the attempt's lock, the session, and what the attempt already holds. ---

  // Resolves to true when this page has the attempt (held until the page goes), false when
  // another page holds it.
  function lockAttempt() {
    const locks = navigator.locks;
    if (!locks || typeof locks.request !== "function") return Promise.resolve(true);
    return new Promise((resolve) => {
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), brindlefaxAttemptLockWaitMs);
      locks.request(brindlefaxAttemptName(attempt, home), { signal: abort.signal }, () => {
        clearTimeout(timer);
        resolve(true);
        // Held until the session is over, or the page goes.
        return new Promise((release) => { releaseAttempt = release; });
      }).catch(() => resolve(false));
    });
  }

  function readAttempt() {
    const mode = get(names.mode);
    const credit = get(names.credit);
    if (mode === "review" || mode === "browse") practice = mode;
    else if (credit === "no-credit") practice = "no-credit";
    const status = get(names.status);
    const success = v12 ? "" : get(names.success);
    const score = get(names.raw);
    held = {
      finished: v12 ? ["completed", "passed", "failed"].includes(status) : status === "completed",
      status, success,
      score: score !== "" && Number.isFinite(Number(score)) ? Number(score) : null,
    };
    const mark = Number(get(names.passMark) || "NaN");
    if (Number.isFinite(mark)) passMark = v12 ? mark : mark * 100;
    const count = Number(get("cmi.interactions._count"));
    if (Number.isInteger(count) && count > 0) interactions = count;
    keptText = get("cmi.suspend_data");
    return get(names.entry) === "ab-initio" ? "" : keptText;
  }

  async function openSession() {
    if (state === "none") {
      trouble("No learning platform was found: this run is not reported to one.");
      return { resume: "" };
    }
    if (!(await lockAttempt())) {
      state = "elsewhere";
      trouble("This attempt is open in another tab or window: this page reports nothing to " +
              "the learning platform. Go on in the other one.");
      return { resume: "" };
    }
    if (!call(names.initialize, "")) {
      state = "refused";
      return { resume: "" };
    }
    startedAt = Date.now();
    const resume = readAttempt();
    if (practice !== "") {
      state = "practice";
      trouble(practiceLine());
      return { resume: "" };
    }
    state = "open";
    if (!held.finished && held.status !== "incomplete") set(names.status, "incomplete");
    // A tab closed before the end leaves the attempt to be taken up.
    set(names.exit, "suspend");
    commit();
    return { resume };
  }

  function practiceLine() {
    const why = practice === "review" ? "The learning platform opened this attempt for review"
      : practice === "browse" ? "The learning platform opened this activity to browse"
      : "The learning platform gives this attempt no credit";
    return why + ": this run is not reported to it.";
  }

  // --- The run's events. ---

  function answer(event) {
    const at = "cmi.interactions." + interactions++ + ".";
    set(at + "id", event.id);
    set(at + "type", "choice");
    if (event.choice !== "") set(at + names.response, event.choice);
    set(at + "correct_responses.0.pattern", event.right_choice);
    set(at + "result", event.outcome === "right" ? "correct"
                       : event.outcome === "wrong" ? names.wrong : "neutral");
    set(at + "latency", times.span(event.latency_ms));
    set(at + names.time, times.moment(new Date()));
    if (!v12 && event.description !== "") set(at + "description", event.description);
    commit();
  }

  function keep(text) {
    if (text === keptText) return;
    keptText = text;
    set("cmi.suspend_data", text);
    commit();
  }

  // The attempt's result: the score (never lower than a finished attempt's), and its status.
  function end(event) {
    if (event.answered > 0) {
      const score = held.finished && held.score !== null ? Math.max(held.score, event.score)
                                                         : event.score;
      // The pass mark decides, and a completed drill passes whatever the score (in 2004 the
      // platform judges success from the score and the pass mark itself: it is asked below).
      const completed = event.ended_by === "final report" && event.completed;
      const passes = completed || (passMark !== null && score >= passMark);
      set(names.min, 0);
      set(names.max, 100);
      set(names.raw, score);
      if (v12) {
        set(names.status, passes || held.status === "passed" ? "passed"
                          : passMark !== null ? "failed" : "completed");
      } else {
        set(names.scaled, score / 100);
        set(names.status, "completed");
        set(names.success, passes || held.success === "passed" ? "passed"
                           : passMark !== null || held.success === "failed" ? "failed" : "unknown");
      }
      const sayOutcome = (passed) => {
        outcome = "Your result went to the learning platform: " + score + " %" +
          (passed ? ", passed" : passMark !== null ? ", below the pass mark of " + passMark + " %" : "") +
          ".";
      };
      sayOutcome(passes || held.status === "passed" || held.success === "passed");
      if (!v12 && passMark !== null) {
        enqueue(() => {
          const judged = get(names.success);
          if (judged === "passed" || judged === "failed") sayOutcome(judged === "passed");
        });
      }
    } else {
      outcome = held.finished ? "Nothing was answered: the attempt keeps the result it had."
                              : "Nothing was answered: the attempt stays incomplete.";
    }
    // Nothing is left to take up: the next session starts afresh.
    set(names.exit, names.normalExit);
    if (keptText !== "") set("cmi.suspend_data", "");
    closeSession();
  }

  function closeSession() {
    set(names.session, times.span(Date.now() - startedAt));
    commit();
    enqueue(names.finish);
  }

  return {
    // Whether a platform was found at all.
    found: () => state !== "none",
    // Whether this page's session with the platform is over (its result is given).
    finished: () => state === "finished",
    // Opens the session once: resolves to { resume }, the suspend data of the run to take up
    // ("" for none). A later call (a new run after an internal error) takes up the latest.
    open() {
      if (!opening) opening = openSession();
      else opening = opening.then(() => ({ resume: state === "open" ? keptText : "" }));
      return opening;
    },
    // An event of the program: "answer", "kept" or "end" ("resumed" is the page's).
    report(event) {
      if (state === "practice" && event.event === "end") {
        state = "ending";
        outcome = practiceLine();
        enqueue(names.finish);
      }
      if (state !== "open") return;
      if (event.event === "answer") answer(event);
      else if (event.event === "kept") keep(event.suspend_data);
      else if (event.event === "end") {
        state = "ending";
        end(event);
      }
    },
    // The page is closed before the run's end: the calls waiting go now, the run's place with
    // the settings as they are (kept()), and the session ends suspended.
    leave(kept = "") {
      if (state === "open") {
        if (kept !== "") keep(kept);
        closeSession();
      } else if (state === "practice") {
        enqueue(names.finish);
      }
      if (state === "open" || state === "ending" || state === "practice") flush();
    },
    // Calls then(text) once the session is over, with what became of the result.
    whenFinished(then) {
      if (state === "finished") then(outcome);
      else whenFinished.push(then);
    },
    // What the page tells the student at the end when no result was sent.
    unreported() {
      if (state === "none") return "This run was not reported to a learning platform: none was found.";
      if (state === "elsewhere") return "This run was not reported: this attempt is open in another tab or window.";
      if (state === "practice") return practiceLine();
      if (state === "refused") return "This run was not reported: the learning platform did not open a session (" + firstRefusal + ").";
      return "";
    },
    // For tests: the calls waiting, and the session's state.
    pending: () => queue.length,
    state: () => state,
    refusal: () => firstRefusal,
  };
}
