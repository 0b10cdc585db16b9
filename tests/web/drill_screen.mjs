// The drill's screen as a test reads it through the page's test hook, in any of the browser
// tests: `program` is the expression that reaches the hook (the page's own window, or the frame
// a platform page holds the drill in).

// The three opening screens' texts, in order.
export const openingTexts = ["VARIABLE DIFFICULTY", "see easier material", "Good Luck! and have fun."];

export function drillScreen(program = "window.brindlefax", timeoutMs = 20000) {
  const screenText = (page) => page.evaluate(`${program}.screen().text.join("\\n")`);

  // Waits for a text anywhere on the screen; a timeout shows the screen as it was.
  async function waitForText(page, text, what = JSON.stringify(text)) {
    try {
      return await page.waitFor(`${program}.screen().text.join("\\n").includes(${JSON.stringify(text)})`,
                                timeoutMs, what);
    } catch (error) {
      error.message += "\n--- screen ---\n" + (await screenText(page));
      throw error;
    }
  }

  // The three opening screens, each passed with a key once its text shows (a key pressed during
  // a title's sparkle is kept for the prompt that follows).
  async function goToMainMenu(page) {
    for (const text of openingTexts) {
      await waitForText(page, text);
      await page.press(" ");
    }
    await page.waitFor(`${program}.screen().text[24].startsWith("Please enter your choice")`,
                       timeoutMs, "the main menu");
  }

  return { screenText, waitForText, goToMainMenu };
}
