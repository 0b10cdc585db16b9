// The call web/main.cpp makes into the page for its report to a learning platform: one event of
// the run, as JSON, to Module.brindlefaxReport when the page gave one (web/page.js).
mergeInto(LibraryManager.library, {
  brindlefax_web_report: function (json) {
    if (typeof Module.brindlefaxReport === "function") Module.brindlefaxReport(UTF8ToString(json));
  },
});
