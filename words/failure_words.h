// The user's words for a failure: one table for the window and for tesselon-cli.
#pragma once

#include "platform/failure.h"
#include "words/text.h"

namespace tesselon {

namespace words {

// Why `failure` happened, as the user is told it:
//  - a system call that failed: the words for its errno, with the system's own text after them
//    in brackets so that nothing it said is lost, or the system's text alone where the table
//    has no words for that errno;
//  - a failure the platform services found themselves (a file that ended early, a link under a
//    name to be written, no free file number, ...): the words for its kind;
//  - any other failure: the reason the program gave it, which is already the user's sentence.
// A Text, UTF-8 within, that converts to std::string.
Text reasonOf(const RuntimeFailure& failure);

// "path: reason" with the reason of reasonOf, or that reason alone when no path is known.
Text messageOf(const RuntimeFailure& failure);

// The words for a run that the system refused memory (std::bad_alloc), in the language in use,
// as UTF-8 text that takes no memory to hand on: the first call makes it, so call it at
// start-up, after words::useLanguage.
const char* outOfMemoryWords();

}  // namespace words

}  // namespace tesselon
