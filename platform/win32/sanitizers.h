// Whether the build runs under a sanitizer whose runtime replaces the heap: gcc defines
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang answers through __has_feature. Code that
// depends on the sanitizers tests KELO_ADDRESS_SANITIZER and KELO_THREAD_SANITIZER only.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KELO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELO_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KELO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELO_THREAD_SANITIZER 1
#endif
#endif
