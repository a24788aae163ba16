/* The sign-in bridge's C entry points.
 *
 * Plain C calling convention, usable from C and C++. Every entry point is
 * noexcept: it catches everything and answers 0, NULL or nothing. Integer
 * flags count as true only when they equal 1. A request id is a
 * NUL-terminated text of exactly 36 bytes (a lower-case version-4 UUID).
 * Every entry point but zorvik_auth_free reaches the one process-wide
 * registry (signin/za_shared.hpp), which takes its own lock.
 *
 * One sign-in, as the sign-in commands run it: zorvik_auth_begin on the main
 * thread, zorvik_auth_started, zorvik_auth_wait on a blocking worker,
 * zorvik_auth_free, zorvik_auth_release; zorvik_auth_cancel at any time.
 * The shell's page guard calls zorvik_auth_navigation, zorvik_auth_page,
 * zorvik_auth_closed and zorvik_auth_close; the sign-in gate calls
 * zorvik_auth_active.
 */
#ifndef ZORVIK_SIGNIN_ZORVIK_AUTH_H
#define ZORVIK_SIGNIN_ZORVIK_AUTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZORVIK_AUTH_NOEXCEPT noexcept
extern "C" {
#else
#define ZORVIK_AUTH_NOEXCEPT
#endif

/* Opens the sign-in window over `window` (a GtkWindow) for the authorize URL
 * given as `length` bytes of UTF-8 (at most 4096) at `url`, until the wall
 * clock reaches `expires` (ms since 1970, at most 600 s ahead). Main thread
 * only. 1 when the window started, 0 when refused. */
int32_t zorvik_auth_begin(const char* request_id, const uint8_t* url, size_t length, uint64_t expires,
                          void* window) ZORVIK_AUTH_NOEXCEPT;

/* 1 while the sign-in exists, is not released and is still valid. */
int32_t zorvik_auth_started(const char* request_id) ZORVIK_AUTH_NOEXCEPT;

/* Blocks until the sign-in ends, then answers its result, the JSON object
 * {"requestId", "type": "callback" | "cancel" | "unavailable", "url" with
 * "callback" only}, NUL-terminated (give it back with zorvik_auth_free); or
 * NULL, at once on the main thread, and whenever nothing can be delivered. */
char* zorvik_auth_wait(const char* request_id) ZORVIK_AUTH_NOEXCEPT;

/* Ends the sign-in; an id never seen becomes a tombstone while fewer than 256
 * entries exist. 1 done, 0 refused. */
int32_t zorvik_auth_cancel(const char* request_id) ZORVIK_AUTH_NOEXCEPT;

/* Confirms that the result zorvik_auth_wait answered reached the page: 1
 * when it may (and is now released), 0 when it may not. */
int32_t zorvik_auth_release(const char* request_id) ZORVIK_AUTH_NOEXCEPT;

/* 1 when the registry is open and its page context is Active. */
int32_t zorvik_auth_active(void) ZORVIK_AUTH_NOEXCEPT;

/* 1 when the registry is closed. */
int32_t zorvik_auth_closed(void) ZORVIK_AUTH_NOEXCEPT;

/* A navigation of the main web view (exact: 1 when its target is the app root
 * page): 1 allows it, 0 refuses it (the registry is then closed). */
int32_t zorvik_auth_navigation(int32_t exact) ZORVIK_AUTH_NOEXCEPT;

/* A page load of the main web view started (1) or finished (anything else);
 * exact: 1 when the page is the app root page. */
void zorvik_auth_page(int32_t started, int32_t exact) ZORVIK_AUTH_NOEXCEPT;

/* Closes the registry for good and ends every sign-in. Idempotent. */
void zorvik_auth_close(void) ZORVIK_AUTH_NOEXCEPT;

/* Gives back a text answered by zorvik_auth_wait (NULL is fine). */
void zorvik_auth_free(char* text) ZORVIK_AUTH_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZORVIK_SIGNIN_ZORVIK_AUTH_H */
