#pragma once
// BRINDLEFAX_ADDRESS_SANITIZER is defined in builds with AddressSanitizer, whose allocator makes
// memory figures meaningless, so memory-growth checks skip there.

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLEFAX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLEFAX_ADDRESS_SANITIZER 1
#endif
#endif
