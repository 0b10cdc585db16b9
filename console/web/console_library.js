// The calls the browser backend (console/web_console.cpp) makes into the page. Each hands over to
// Module.brindlefaxConsole, the page-side console (console/web/web_console.js) that the page gives
// to every run of the program.
mergeInto(LibraryManager.library, {
  brindlefax_web_draw: function (cells, cursorColumn, cursorRow, blinkVisible) {
    Module.brindlefaxConsole.draw(HEAPU8.subarray(cells, cells + 4000), cursorColumn, cursorRow,
                                  blinkVisible !== 0);
  },
  brindlefax_web_take_key: function () {
    return Module.brindlefaxConsole.takeKey();
  },
  brindlefax_web_key_waiting: function () {
    return Module.brindlefaxConsole.keyWaiting() ? 1 : 0;
  },
  brindlefax_web_wait: function (timeoutMs, why) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.brindlefaxConsole.waitForEvent(timeoutMs, wakeUp, why);
    });
  },
  brindlefax_web_tone: function (frequencyHz, atMs) {
    Module.brindlefaxConsole.tone(frequencyHz, atMs);
  },
  brindlefax_web_bell: function (atMs) {
    Module.brindlefaxConsole.bell(atMs);
  },
  brindlefax_web_closed: function (message, length) {
    Module.brindlefaxConsole.closed(UTF8ToString(message, length));
  },
  brindlefax_web_time_of_day_ms: function () {
    return Date.now();
  },
});
