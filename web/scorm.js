// The page's report to a learning platform, when the page is the launch page of a SCORM package
// (SCORM 1.2 or 2004): the run's answers as interactions, its score and status, committed after
// every answer so that a closed tab loses at most the answer on screen. The events come from the
// program (web/main.cpp), built from the same data as the results record; no secret word and no
// access code is among them.
//
// The platform's faults never stop the drill: a refusal or a throw is told in one line (trouble).
"use strict";

// The platform's API object by the usual search: this window and its parents, then the window
// that opened this one and its parents. name: "API" (SCORM 1.2) or "API_1484_11" (SCORM 2004).
function brindlefaxFindPlatformApi(name, start = window) {
  function searchUp(from) {
    let win = from;
    for (let hops = 0; win && hops < 100; ++hops) {
      try {
        if (win[name]) return win[name];
      } catch (error) {
        // A window of another site: its API is not ours to use.
      }
      if (!win.parent || win.parent === win) break;
      win = win.parent;
    }
    return null;
  }
  let api = searchUp(start);
  try {
    if (!api && start.opener) api = searchUp(start.opener);
  } catch (error) {
    api = null;
  }
  return api;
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

// version: "1.2" or "2004". trouble(text): shows the one line about the platform.
function createBrindlefaxPlatform(version, trouble, start = window) {
  const v12 = version === "1.2";
  const api = brindlefaxFindPlatformApi(v12 ? "API" : "API_1484_11", start);
  const times = brindlefaxScormTimes(v12);
  const calls = v12
    ? { initialize: "LMSInitialize", finish: "LMSFinish", get: "LMSGetValue", set: "LMSSetValue",
        commit: "LMSCommit", error: "LMSGetLastError" }
    : { initialize: "Initialize", finish: "Terminate", get: "GetValue", set: "SetValue",
        commit: "Commit", error: "GetLastError" };
  const names = v12
    ? { status: "cmi.core.lesson_status", raw: "cmi.core.score.raw", min: "cmi.core.score.min",
        max: "cmi.core.score.max", session: "cmi.core.session_time", response: "student_response",
        time: "time", wrong: "wrong" }
    : { status: "cmi.completion_status", raw: "cmi.score.raw", min: "cmi.score.min",
        max: "cmi.score.max", session: "cmi.session_time", response: "learner_response",
        time: "timestamp", wrong: "incorrect" };
  let state = api ? "found" : "none"; // then "open", and "finished" or "refused"
  let startedAt = 0;
  let interactions = 0;

  function refused(what) {
    trouble("The learning platform did not take the result (" + what + ").");
  }

  // One call of the API; false when the platform said no or threw.
  function call(method, ...args) {
    try {
      const result = api[method](...args);
      if (result === true || result === "true") return true;
      let code = "";
      try {
        code = String(api[calls.error]());
      } catch (error) {
        code = "";
      }
      refused(code !== "" ? "error " + code : "it answered " + String(result));
    } catch (error) {
      refused("its interface failed: " + (error && error.message ? error.message : String(error)));
    }
    return false;
  }

  const set = (name, value) => call(calls.set, name, String(value));
  // A value the platform holds, "" when it has none or fails (reading is only a courtesy).
  function get(name) {
    try {
      return String(api[calls.get](name) ?? "");
    } catch (error) {
      return "";
    }
  }

  function begin() {
    if (state !== "found") return;
    if (!call(calls.initialize, "")) {
      state = "refused";
      return;
    }
    state = "open";
    startedAt = Date.now();
    // An attempt the platform resumes keeps what it holds: this run's answers come after its
    // answers, and a status it already completed is not taken back.
    const held = Number(get("cmi.interactions._count"));
    if (Number.isInteger(held) && held > 0) interactions = held;
    if (!["completed", "passed"].includes(get(names.status))) set(names.status, "incomplete");
    call(calls.commit, "");
  }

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
    call(calls.commit, "");
  }

  function finish() {
    set(names.session, times.span(Date.now() - startedAt));
    call(calls.commit, "");
    call(calls.finish, "");
    state = "finished";
  }

  function end(event) {
    set(names.min, 0);
    set(names.max, 100);
    set(names.raw, event.score);
    if (!v12) set("cmi.score.scaled", event.score / 100);
    if (v12) {
      set(names.status, event.ended_by === "final report" && event.completed ? "passed" : "completed");
    } else {
      set(names.status, "completed");
      set("cmi.success_status",
          event.ended_by === "final report" && event.completed ? "passed" : "unknown");
    }
    finish();
  }

  return {
    // Whether a platform was found at all.
    found: () => state !== "none",
    // Whether this page's session with the platform is over (its result is given).
    finished: () => state === "finished",
    // A run starts: the session opens with the first one.
    begin,
    // An event of the program: { event: "answer", ... } or { event: "end", ... }.
    report(event) {
      if (state !== "open") return;
      if (event.event === "answer") answer(event);
      else if (event.event === "end") end(event);
    },
    // The page is closed before the run's end: the answers so far are in, the status stays
    // incomplete.
    leave() {
      if (state === "open") finish();
    },
  };
}
