// A folder of plain questions for the browser tests, as file name -> text: "Level 2 question 3",
// right answer "right 2.3", hint "hint 2.3"; with a subject, level1.txt names it first.
export function simpleSource(perLevel, subject = "") {
  const files = {};
  for (let level = 1; level <= 4; ++level) {
    let text = level === 1 && subject !== "" ? `# subject: ${subject}\n\n` : "";
    for (let n = 1; n <= perLevel; ++n) {
      const id = `${level}.${n}`;
      text += `Q: Level ${level} question ${n}\nA: right ${id}\nW: wrong ${id} a\nW: wrong ${id} b\n` +
              `H: hint ${id}\n\n`;
    }
    files[`level${level}.txt`] = text;
  }
  return files;
}
