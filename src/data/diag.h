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
// diag_error and diag_missing naming the file the message is about: the
// path of one that cannot be read, or the name of a missing one and the
// folder it was looked for in. The first file named since the last
// diag_clear is kept for diag_file.
void diag_error_file(const char* path, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void diag_missing_file(const char* name, const char* folder, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// The first file named since the last diag_clear ("" when none) and the
// folder it was looked for in ("" unless it was missing).
const char* diag_file();
const char* diag_file_folder();
// 1 when messages were kept since the last diag_clear and every one of them
// came from diag_missing.
int diag_only_missing();
// The messages kept since the last diag_clear, "" when there were none; the
// text stays valid until the next diag_error or diag_clear.
const char* diag_errors();
// Forgets the kept messages.
void diag_clear();
