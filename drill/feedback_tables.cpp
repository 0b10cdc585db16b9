/*
 * Gives a text to each slot the verdict screens can draw from, so evaluation can pick a line at
 * random without testing for an empty one. The level of the judged question selects the row and a
 * random number from 1 to 8 the line. The tables must be filled before the first answer is
 * evaluated, because an unfilled slot prints as nothing.
 */
#include "drill/feedback_tables.h"

void fill_feedback_tables(FeedbackTables& tables) {
    // level 1
    tables.praise_lines[1][1] = "Neatly done";
    tables.praise_lines[1][2] = "You got it";
    tables.praise_lines[1][3] = "Nice Quibin";
    tables.praise_lines[1][4] = "Simply super";
    // These texts use a backtick as the apostrophe throughout; a new line should do the same to
    // match on screen.
    tables.praise_lines[1][5] = "You`ve got Quiby rhythm";
    tables.praise_lines[1][6] = "Quibly Wonderful";
    tables.praise_lines[1][7] = "Nifty Operating System response";
    tables.praise_lines[1][8] = "You`re Quibin really hot tonight";
    // level 2
    tables.praise_lines[2][1] = "ok";
    tables.praise_lines[2][2] = "good";
    tables.praise_lines[2][3] = "alright";
    tables.praise_lines[2][4] = "fine work";
    tables.praise_lines[2][5] = "good going";
    tables.praise_lines[2][6] = "Neat work!";
    tables.praise_lines[2][7] = "slick Quibin";
    // Praise is followed on the same row by a space and a trail of < signs, so its length has to
    // leave room for them.
    tables.praise_lines[2][8] = "I agree with your Quiby conclusion";
    // level 3
    tables.praise_lines[3][1] = "good work";
    tables.praise_lines[3][2] = "nice Quiby job";
    tables.praise_lines[3][3] = "attaboy";
    tables.praise_lines[3][4] = "you`re Quibin now!";
    tables.praise_lines[3][5] = "great";
    tables.praise_lines[3][6] = "You`ve just earned a slice of Quiby pizza";
    tables.praise_lines[3][7] = "Give yourself a pat on the back!";
    tables.praise_lines[3][8] = "Go tell Grumbleton you deserve a doughnut";
    // level 4
    tables.praise_lines[4][1] = "you`re hot tonight. Very impressive Quib!";
    // evaluate_answer sets current_level before it raises question_level, so after a rise from 3
    // to 4 these lines are reached one question later.
    tables.praise_lines[4][2] = "how`d you get so smart";
    tables.praise_lines[4][3] = "Do you want a job teaching Quib?";
    tables.praise_lines[4][4] = "You`re Quibin good baby!!";
    tables.praise_lines[4][5] = "You must be an Quib EXPERT!";
    tables.praise_lines[4][6] = "You`re just about ready to Quib a System together";
    tables.praise_lines[4][7] = "This is the toughest Quib level, so you`ve earned a backrub";
    tables.praise_lines[4][8] = "This Quib is worth a Grumbleton jelly doughnut treat!";

    // level 1
    tables.miss_lines[1][1] = "If you don`t err, you`re not pushing yourself";
    // Miss lines are drawn with random_int(8) + 1 and end their own row, with no trail after them.
    tables.miss_lines[1][2] = "Errors are a healthy requirement for growth and improvement";
    tables.miss_lines[1][3] = "Mistakes are the sign of undertaking new material and growth";
    tables.miss_lines[1][4] = "We learn more from mistakes, since they involve new Quib";
    // The promise holds because evaluate_answer clears the missed marks once every question not
    // yet answered right has been missed.
    tables.miss_lines[1][5] = "You`ll get this Quib`er right when it comes up again";
    tables.miss_lines[1][6] = "Mistakes show we are learning new Quib and concepts";
    tables.miss_lines[1][7] = "If you get all Quib questions right, they`re not hard enough";
    tables.miss_lines[1][8] = "Missing this Quib question toughened your character";
    // level 2
    tables.miss_lines[2][1] = "You`ll Quib it right next time";
    tables.miss_lines[2][2] = "keep Quibing and you`ll improve";
    tables.miss_lines[2][3] = "You`ll Quib better and better with practice";
    tables.miss_lines[2][4] = "You missed this one, but you`re Quibing better!";
    tables.miss_lines[2][5] = "Each time you miss one, the Quibing makes you stronger";
    tables.miss_lines[2][6] = "Each one you try, you get stronger. You`ll Quib it next time";
    tables.miss_lines[2][7] = "This was a good Quib, since missing it taught you something";
    // This matches the level control: a weighted success rate above the target raises
    // question_level, so harder questions follow a good run.
    tables.miss_lines[2][8] = "Remember this program will FORCE you to miss a few questions";
    // level 3
    tables.miss_lines[3][1] = "You missed this one, which was not an easy Quib";
    tables.miss_lines[3][2] = "You missed this one, but it`s harder so you`re Quibing better";
    tables.miss_lines[3][3] = "A tough one. Next time you`ll Quib it right though";
    tables.miss_lines[3][4] = "Hard question, but you`ll Quib it right on the next exam!";
    tables.miss_lines[3][5] = "Study this answer and ace it on the exam where it counts";
    tables.miss_lines[3][6] = "You`re Quibing better all the time, but you missed this tough one";
    tables.miss_lines[3][7] = "Just repeat the Quib you miss until you know them";
    tables.miss_lines[3][8] = "You missed this question, but it`s a pretty tough Quib";
    // level 4
    tables.miss_lines[4][1] = "You were supposed to miss this tricky Quiber, and you did!";
    // Level 4 is the top row, as question_level is not raised past level_count; a student above
    // the target rate stays with these lines.
    tables.miss_lines[4][2] = "Pretty challenging Quib huh? Well, you missed it";
    tables.miss_lines[4][3] = "One of the hardest Quib. You were supposed to miss it";
    tables.miss_lines[4][4] = "This was designed to be a very tough Quib: apparently it was";
    tables.miss_lines[4][5] = "This was a question even Quib experts would often blow.";
    tables.miss_lines[4][6] = "You`ve improved lots to Quib this far! But this one slipped away";
    tables.miss_lines[4][7] = "Finally here`s an Quiber that tripped you up this time around";
    tables.miss_lines[4][8] = "This Quib was designed to challenge you (and it did)";
}
