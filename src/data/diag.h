// Error lines of the data and chain modules: each is printed on standard
// error and a copy is kept, so that a windowed run which ends on one can show
// it to the player. Main thread only.
#pragma once

// Prints one printf-style message on standard error and appends it to the
// kept text (which holds the first 2000 bytes since the last diag_clear).
void diag_error(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// The same for a file that is not there at all (rather than unreadable or
// damaged), so that the player can be told the folder is wrong.
void diag_missing(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// 1 when messages were kept since the last diag_clear and every one of them
// came from diag_missing.
int diag_only_missing();
// The messages kept since the last diag_clear, "" when there were none; the
// text stays valid until the next diag_error or diag_clear.
const char* diag_errors();
// Forgets the kept messages.
void diag_clear();
