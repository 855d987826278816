// The private-profile functions of Windows over our own reader and writer of TARVIX.INI.
//
// The file name is a host path. Sections and keys match without regard to ASCII case; the first
// matching section and key win. A key line is trimmed around "=", and a value loses one pair of
// matching quotes; lines starting with ";" are comments. Writes keep the section's and key's
// existing spelling and every other byte of the file (CR LF or LF line ends kept), and replace
// the file atomically (no sync per write), keeping its mode and owner; a new file is 0600, since
// it holds password hashes. A symbolic link stays a link: its final target is what is replaced.
// A write that fails (a full disk) leaves the file as it was and returns FALSE; only in a
// folder where no file can be made is the file rewritten in place. A change that keeps the
// file's length and lies inside one disk sector (a counter written back) is one write in place,
// so frequent write-backs stay cheap. A parsed copy is cached and revalidated from the file's
// identity, size and time, so an outside edit counts at the next read.
#pragma once

#include "platform/non_copyable.h"
#include "platform/windows.h"

// Copies the value of key in section, or defaultValue (NULL: empty) when the key or section is
// missing, into buffer, cut to at most size-1 bytes, before any UTF-8 character that would not
// fit whole; returns the bytes copied. A key present with an empty value gives the empty text.
// key NULL: the section's key names in file order, each ending with a 0 and the list with a
// second 0 (cut: returns size-2, the rest of the buffer zeros). section NULL: the section names
// likewise.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                              DWORD size, LPCSTR fileName);

// The value read as a decimal number the way scanf's "%d" reads one (leading blanks, a sign,
// digits), in 32 bits and independent of the locale; defaultValue when the key is missing or
// does not start with a number.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, int defaultValue, LPCSTR fileName);

// Writes key=value into section, creating the file, the section (at the end) and the key (after
// the section's last key) when needed. value NULL deletes the key; key NULL deletes every section
// of that name; all three NULL flushes the cache, so the next read sees the file on disk.
// Refuses (FALSE) a section, key or value holding CR or LF, and a section name holding "]".
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);

// Gives section exactly the keys of keysAndValues ("key=value" texts, each ending with a 0 and
// the list with a second 0), in that order, in one atomic write: either the whole section is
// replaced or the file is left as it was. The section keeps its place and the spelling of its
// header; later sections of the same name go; a missing one is made at the end. Refuses
// (FALSE, nothing written) an entry without a key name or "=", CR or LF anywhere, and a section
// name holding "]".
BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR keysAndValues, LPCSTR fileName);

namespace platform {

// Whether this process may read the file. The host is asked again only when the file's status
// changed since it last answered (a change of mode, owner or rights changes it; this layer's
// own writes are allowed for); inside a reads-at-once round, the round's one look decides.
bool ProfileFileReadable(const char* fileName);

// While one lives, reads look at each file on disk once and then keep to what they found: one
// question that reads several values sees one state of the file and asks the host once. Writes
// always look again, so an outside edit made meanwhile is never written over.
class ProfileReadsAtOnce : private NonCopyable {
 public:
  ProfileReadsAtOnce();
  ~ProfileReadsAtOnce();
};

}  // namespace platform
