/* The dossier-files bridge's C entry points (dossier_files/files_bridge.hpp).
 *
 * Plain C calling convention, usable from C and C++. Every entry point is
 * noexcept: it catches everything and answers NULL, 0 or nothing, and never
 * says why it refused. Texts are NUL-terminated UTF-8.
 *
 * The bridge lives on the main thread (the one that runs the GLib main
 * loop): each entry point runs its bridge call there, directly when called
 * there, otherwise by waiting for the main loop to run it.
 *
 * One operation: zorvik_files_request on a worker thread; on a non-NULL
 * text, zorvik_files_free once it has been read, then zorvik_files_release
 * with the same request id, whose 1 is the confirmation the caller needs
 * before it hands the result on. zorvik_files_cancel and
 * zorvik_files_close_session come from the page's cancel and session-close
 * commands; zorvik_files_close from the shell's teardown.
 */
#ifndef ZORVIK_DOSSIER_FILES_ZORVIK_FILES_H
#define ZORVIK_DOSSIER_FILES_ZORVIK_FILES_H

#include <stdint.h>

#ifdef __cplusplus
#define ZORVIK_FILES_NOEXCEPT noexcept
extern "C" {
#else
#define ZORVIK_FILES_NOEXCEPT
#endif

/* The operation codes. */
#define ZORVIK_FILES_LIST 0
#define ZORVIK_FILES_FETCH 3
#define ZORVIK_FILES_UPLOAD 4

/* Performs one files operation: the request's JSON bytes (not
 * NUL-terminated), their count (1 to 14100000 for an upload, to 32768
 * otherwise) and the operation code. Blocks until the operation ends, at
 * most its timeout (30 s); never call it on the main thread (it answers NULL
 * there). Answers the result's JSON text, which belongs to the bridge (give it
 * back with zorvik_files_free), or NULL. */
char* zorvik_files_request(const uint8_t* bytes, intptr_t length, int32_t operation) ZORVIK_FILES_NOEXCEPT;

/* 1 when the delivered result of this request id is admitted, once; else 0. */
int32_t zorvik_files_release(const char* request_id) ZORVIK_FILES_NOEXCEPT;

/* Cancels a request id (one never seen is burnt and can never be used): 1
 * when the id is a lower-case version-4 UUID and the cancel was carried out,
 * else 0. */
int32_t zorvik_files_cancel(const char* request_id) ZORVIK_FILES_NOEXCEPT;

/* Closes a files session for good: 1 when the id is a lower-case version-4
 * UUID and the close was carried out, else 0. */
int32_t zorvik_files_close_session(const char* session_id) ZORVIK_FILES_NOEXCEPT;

/* Closes the bridge for good; every operation in flight ends with NULL.
 * Idempotent. */
void zorvik_files_close(void) ZORVIK_FILES_NOEXCEPT;

/* Gives back a text answered by zorvik_files_request (NULL is fine). */
void zorvik_files_free(char* text) ZORVIK_FILES_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_DOSSIER_FILES_ZORVIK_FILES_H */
