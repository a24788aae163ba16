/* The text-export bridge's C entry points (text_export/zt_registry.hpp).
 *
 * Plain C calling convention, usable from C and C++. Every entry point is
 * noexcept: it catches everything and answers NULL, 0 or nothing, and never
 * says why it refused. Texts are NUL-terminated UTF-8.
 *
 * One save: zorvik_text_save on a worker thread; on a non-NULL text,
 * zorvik_text_free once it has been read, then zorvik_text_release with the
 * same request id, whose 1 is the confirmation the caller needs before it
 * hands the result on. zorvik_text_cancel may come at any time from any
 * thread; zorvik_text_close comes from the shell's teardown.
 */
#ifndef ZORVIK_TEXT_EXPORT_ZORVIK_TEXT_H
#define ZORVIK_TEXT_EXPORT_ZORVIK_TEXT_H

#include <stdint.h>

#ifdef __cplusplus
#define ZORVIK_TEXT_NOEXCEPT noexcept
extern "C" {
#else
#define ZORVIK_TEXT_NOEXCEPT
#endif

/* Saves one text through the save panel: the request's JSON bytes (not
 * NUL-terminated) and their count. Blocks until the save ends; never call it
 * on the main thread (it answers NULL there). Answers the TextSaveResult JSON
 * text, {"status":"cancelled"} or {"status":"saved","bytesWritten":n},
 * allocated with malloc (give it back with zorvik_text_free), or NULL. */
char* zorvik_text_save(const uint8_t* bytes, uint64_t length) ZORVIK_TEXT_NOEXCEPT;

/* 1 when the request id is now cancelled (an id never seen is remembered as
 * cancelled while fewer than 256 ids are held), else 0. */
int32_t zorvik_text_cancel(const char* request_id) ZORVIK_TEXT_NOEXCEPT;

/* 1 when a delivered result of this request id is acknowledged, once; else 0. */
int32_t zorvik_text_release(const char* request_id) ZORVIK_TEXT_NOEXCEPT;

/* Closes the bridge for good: the save in progress ends with nothing and its
 * panel closes. Idempotent. */
void zorvik_text_close(void) ZORVIK_TEXT_NOEXCEPT;

/* Gives back a text answered by zorvik_text_save (NULL is fine). */
void zorvik_text_free(char* text) ZORVIK_TEXT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_TEXT_EXPORT_ZORVIK_TEXT_H */
