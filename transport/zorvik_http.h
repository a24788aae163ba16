/* The native HTTP bridge's C entry points.
 *
 * Plain C calling convention, usable from C and C++. Every entry point is
 * noexcept: it catches everything and answers 0, NULL or nothing. Integer
 * flags count as true only when they equal 1. Each one that reaches the
 * registry takes the registry lock (ZHShared(), transport/zh_registry.hpp)
 * for the whole registry call, so none may be called with that lock held.
 *
 * Callers: the shell's navigation hook (zorvik_http_navigation), its
 * page-load hook (zorvik_http_page, then zorvik_http_context_closed) and its
 * teardown (zorvik_http_close); the service commands
 * (zorvik_http_request on the blocking pool, zorvik_http_free,
 * zorvik_http_release, zorvik_http_cancel); the page-context
 * gate, the text-export and the dossier-files bridges
 * (zorvik_http_context_active).
 */
#ifndef ZORVIK_TRANSPORT_ZORVIK_HTTP_H
#define ZORVIK_TRANSPORT_ZORVIK_HTTP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZORVIK_HTTP_NOEXCEPT noexcept
extern "C" {
#else
#define ZORVIK_HTTP_NOEXCEPT
#endif

/* Performs one service request (transport/zh_driver.cpp): the
 * request record as JSON bytes (UTF-8, not NUL-terminated), their length,
 * and the mode (1 token mode, 0 app mode). Blocks until the exchange ends or
 * the request stops being valid. Answers the NativeResponse JSON text,
 * NUL-terminated and allocated with malloc (give it back with
 * zorvik_http_free), or NULL for every failure. The driver follows the road
 * written at the top of transport/zh_registry.hpp. */
char* zorvik_http_request(const uint8_t* bytes, size_t length, uint8_t token) ZORVIK_HTTP_NOEXCEPT;

/* Cancels a request id (a NUL-terminated UTF-8 text of exactly 36 bytes). An
 * id never seen becomes a tombstone while fewer than 256 entries exist.
 * 1 cancelled, 0 refused (closed or inactive registry, bad id, clock fault,
 * full table). */
int32_t zorvik_http_cancel(const char* request_id) ZORVIK_HTTP_NOEXCEPT;

/* Releases the result of a request id to the page (consumes it): 1 when the
 * result may be handed to the page and is now released, else 0. */
int32_t zorvik_http_release(const char* request_id) ZORVIK_HTTP_NOEXCEPT;

/* A navigation of the main web view; exact is 1 when its target is exactly
 * the app root page. 1 allows it; 0 refuses it (and the registry is closed). */
int32_t zorvik_http_navigation(int32_t exact) ZORVIK_HTTP_NOEXCEPT;

/* A page load of the main web view started (started 1) or finished
 * (started 0); exact is 1 when the page is the app root page. */
void zorvik_http_page(int32_t started, int32_t exact) ZORVIK_HTTP_NOEXCEPT;

/* 1 when the registry is open and its page context is Active, else 0. */
int32_t zorvik_http_context_active(void) ZORVIK_HTTP_NOEXCEPT;

/* 1 when the registry is closed, else 0. */
int32_t zorvik_http_context_closed(void) ZORVIK_HTTP_NOEXCEPT;

/* Closes the registry for good and ends every request in it. Idempotent. */
void zorvik_http_close(void) ZORVIK_HTTP_NOEXCEPT;

/* Gives back a text answered by zorvik_http_request (NULL is fine). */
void zorvik_http_free(char* text) ZORVIK_HTTP_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_TRANSPORT_ZORVIK_HTTP_H */
