/* A stand-in for macOS's <sys/xattr.h>, which the Zig toolchain's macOS
 * headers lack (see ../../zig-macos.cmake): the extended-attribute calls as
 * Apple's manual pages for getxattr(2), setxattr(2), listxattr(2) and
 * removexattr(2) declare them, and the option bits they list. The calls
 * themselves are libSystem's. Only builds with that toolchain see this file;
 * a Mac's own SDK has the real header. */
#ifndef TSUMMARY_MACOS_STAND_IN_SYS_XATTR_H_
#define TSUMMARY_MACOS_STAND_IN_SYS_XATTR_H_

#include <sys/types.h>

#define XATTR_NOFOLLOW 0x0001
#define XATTR_CREATE 0x0002
#define XATTR_REPLACE 0x0004
#define XATTR_NOSECURITY 0x0008
#define XATTR_NODEFAULT 0x0010
#define XATTR_SHOWCOMPRESSION 0x0020

#define XATTR_MAXNAMELEN 127

#ifdef __cplusplus
extern "C" {
#endif

ssize_t listxattr(const char *path, char *namebuff, size_t size, int options);
ssize_t flistxattr(int fd, char *namebuff, size_t size, int options);

ssize_t getxattr(const char *path, const char *name, void *value, size_t size,
                 u_int32_t position, int options);
ssize_t fgetxattr(int fd, const char *name, void *value, size_t size,
                  u_int32_t position, int options);

int setxattr(const char *path, const char *name, const void *value, size_t size,
             u_int32_t position, int options);
int fsetxattr(int fd, const char *name, const void *value, size_t size,
              u_int32_t position, int options);

int removexattr(const char *path, const char *name, int options);
int fremovexattr(int fd, const char *name, int options);

#ifdef __cplusplus
}
#endif

#endif /* TSUMMARY_MACOS_STAND_IN_SYS_XATTR_H_ */
