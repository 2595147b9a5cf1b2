#pragma once
// One fuzz iteration over the back-end's request handlers, shared by the
// libFuzzer target and the test that replays the seed corpus.

#include <cstddef>
#include <cstdint>

// Decodes `data` as a frame off the wire (length prefix and body); a
// request that decodes is handled by a logged-in session of a small demo
// back-end and its whole answer read. Logins and logouts are passed over:
// a password check per input would make fuzzing crawl, and a logout
// would end the session the other inputs need. Aborts when an answer
// breaks a rule every answer keeps: a refusal has its text; a streamed
// answer that succeeds starts with a structure and carries whole rows.
// What a request changed in the database is undone before the next input,
// so each input meets the same back-end.
void FuzzHandlersOnce(const uint8_t* data, size_t size);

// The same, with the answer's outcome code in `code`; false when `data`
// holds no request the session is handed.
bool FuzzHandlersOutcome(const uint8_t* data, size_t size, int32_t& code);
