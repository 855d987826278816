// The configuration file TARVIX.INI: its sections, keys, defaults, value lengths, boolean
// spellings, sentinels and the rules for numbered keys and account sections. Every part that
// reads or writes the file takes its names and forms from here, so all read it the same way.
#pragma once

#include <cstdint>
#include <string>

#include "messages/messages.h"

namespace ini {

// Sections.
inline constexpr char Global[] = "GLOBAL";
inline constexpr char IPAccess[] = "IP-ACCESS";
inline constexpr char IPHomes[] = "IP-HOMES";
inline constexpr char Ratios[] = "RATIOS";
inline constexpr char SignOnOff[] = "SIGNONOFF";
inline constexpr char External[] = "EXTERNAL";
// Account sections are a prefix followed directly by the name (UserSection, GroupSection).
inline constexpr char UserPrefix[] = "USER=";
inline constexpr char GroupPrefix[] = "GROUP=";
inline constexpr char UserAll[] = "USER=ALL";
inline constexpr char UserAnonymous[] = "USER=Anonymous";
// The names the editor spells so, whatever was typed.
inline constexpr char AllName[] = "ALL";
inline constexpr char AnonymousName[] = "Anonymous";

// GLOBAL keys.
inline constexpr char Version[] = "Version";
inline constexpr char PortNr[] = "PortNr";
inline constexpr char MaxNrUsers[] = "MaxNrUsers";
inline constexpr char MaxNrAnonymous[] = "MaxNrAnonymous";
inline constexpr char TimeoutUser[] = "TimeoutUser";
inline constexpr char TimeoutAnonymous[] = "TimeoutAnonymous";
inline constexpr char Security[] = "Security";
inline constexpr char CheckAnonPass[] = "CheckAnonPass";
inline constexpr char DirChangeMesFile[] = "DirChangeMesFile";
inline constexpr char DirChangeMesFile2[] = "DirChangeMesFile2";
inline constexpr char LinkFile[] = "LinkFile";
inline constexpr char LinkFile2[] = "LinkFile2";
inline constexpr char Logfile[] = "Logfile";
inline constexpr char Logging[] = "Logging";
inline constexpr char LogSystemMes[] = "LogSystemMes";
inline constexpr char LogFTPCommands[] = "LogFTPCommands";
inline constexpr char LogGETs[] = "LogGETs";
inline constexpr char LogPUTs[] = "LogPUTs";
inline constexpr char LogSecurityMes[] = "LogSecurityMes";
inline constexpr char LogFTPReplies[] = "LogFTPReplies";
inline constexpr char LogIPNames[] = "LogIPNames";
inline constexpr char LogDirtyDetails[] = "LogDirtyDetails";
inline constexpr char Window[] = "Window";
inline constexpr char StartIconic[] = "StartIconic";
inline constexpr char Invisible[] = "Invisible";
inline constexpr char UserInfoWin[] = "UserInfoWin";
inline constexpr char AnonRelPaths[] = "AnonRelPaths";    // obsolete, removed by the conversion
inline constexpr char Authorization[] = "Authorization";  // obsolete, removed by the conversion

// IP-ACCESS keys.
inline constexpr char DenyRulesFirst[] = "DenyRulesFirst";

// Account keys, in the order the editor writes them.
inline constexpr char Group[] = "Group";
inline constexpr char Password[] = "Password";
inline constexpr char HomeDir[] = "HomeDir";
inline constexpr char LoginMesFile[] = "LoginMesFile";
inline constexpr char Enable[] = "Enable";
inline constexpr char HideHidden[] = "HideHidden";
inline constexpr char RelPaths[] = "RelPaths";
inline constexpr char AlwaysAllowLogin[] = "AlwaysAllowLogin";
inline constexpr char RatiosEnable[] = "RatiosEnable";
inline constexpr char RatiosKind[] = "Ratios";
inline constexpr char RatioUp[] = "RatioUp";
inline constexpr char RatioDown[] = "RatioDown";
inline constexpr char RatiosCredit[] = "RatiosCredit";
inline constexpr char QuotaEnable[] = "QuotaEnable";
inline constexpr char QuotaMaxCurrent[] = "QuotaMaxCurrent";

// The values of the Ratios key, which the session reads from the SQ_RATIOS answer.
inline constexpr const char* FilesPerSession = RatiosFilesPerSession;
inline constexpr const char* BytesPerSession = RatiosBytesPerSession;
inline constexpr const char* FilesOverall = RatiosFilesOverall;
inline constexpr const char* BytesOverall = RatiosBytesOverall;

// Bases of the numbered keys: base followed by n in decimal, counted from 1 (NumberedKey).
inline constexpr char SignOn[] = "SignOn";
inline constexpr char SignOff[] = "SignOff";
inline constexpr char Free[] = "Free";
inline constexpr char Access[] = "Access";
inline constexpr char Allow[] = "Allow";
inline constexpr char Bounce[] = "Bounce";
inline constexpr char ClientCheckDLL[] = "ClientCheckDLL";
inline constexpr char IP[] = "IP";  // IP<n> of IP-HOMES: every such key counts, in file order

// Defaults.
inline constexpr char DefaultVersion[] = "0.0.0.0";
inline constexpr char CurrentVersion[] = "2.1.0.3";  // the stamp of a new or converted file
inline constexpr unsigned DefaultPortNr = 21;
inline constexpr int DefaultMaxNrUsers = -1;  // negative: no limit
inline constexpr int DefaultMaxNrAnonymous = -1;
inline constexpr int DefaultTimeoutUser = 600;  // minutes; negative: none
inline constexpr int DefaultTimeoutAnonymous = 15;
inline constexpr const char* DefaultRatiosKind = RatiosFilesPerSession;

// Sentinels: defaults no real value has, to tell a missing key from an empty one.
inline constexpr char DefPass[] = "$DEF_PASS$";  // Password (and Group while finding one)
inline constexpr char DefText[] = "$DEFTEXT$";   // SignOn<n>, SignOff<n>, Free<n>

// Value lengths: the most characters a reader keeps; its buffer is one more.
inline constexpr int ServerNumberLength = 24;  // PortNr..TimeoutAnonymous, read by the manager
inline constexpr int SetupNumberLength = 158;  // the same, read by the server setup
inline constexpr int FileNameLength = 158;     // DirChangeMesFile(2), LinkFile(2)
inline constexpr int LogfileLength = 511;
inline constexpr int WindowLength = 23;  // Window, UserInfoWin
inline constexpr int RuleLength = 79;    // Allow<n>, Bounce<n>, DenyRulesFirst
inline constexpr int SignLineLength = 159;
inline constexpr int FreeLength = 511;
inline constexpr int ClientCheckDLLLength = 159;
inline constexpr int AccountValueLength = 511;
inline constexpr int GroupLookupLength = 99;   // Group while looking up values
inline constexpr int IPHomeValueLength = 24;
inline constexpr int IPHomesKeyListSize = 1000;  // first try at a key list; more when cut

// The texts read for a missing boolean (read by the rules below like any other value).
inline constexpr char DefaultTrue[] = "TRUE";
inline constexpr char DefaultFalse[] = "FALSE";
// The most characters a boolean's reader keeps: no longer value is one of the spellings, cut or
// whole.
inline constexpr int BooleanLength = 31;

// Booleans. Readers accept these spellings in any case.
// Security: on unless "FALSE", "NO", "0" or "OFF".
bool IsSecurityOn(const char* value);
// StartIconic and Invisible: "TRUE", "YES" or "1" (not "ON").
bool IsStartTrue(const char* value);
// Every other boolean: "TRUE", "YES", "1" or "ON".
bool IsTrue(const char* value);

// What the writers write.
inline constexpr char SecurityOnText[] = "ON";
inline constexpr char SecurityOffText[] = "OFF";
inline constexpr char StartIconicYes[] = "Yes";
inline constexpr char StartIconicNo[] = "No";
inline constexpr char CheckAnonPassYes[] = "YES";
inline constexpr char CheckAnonPassNo[] = "NO";
inline constexpr char LogOn[] = "ON";  // Logging and the eight Log* keys
inline constexpr char LogOff[] = "OFF";
inline constexpr char DenyRulesFirstYes[] = "Yes";
inline constexpr char DenyRulesFirstNo[] = "No";
inline constexpr char FlagYes[] = "YES";  // account flags written only off their default:
inline constexpr char FlagNo[] = "NO";    // Enable as "NO", the others as "YES"

// Numbered keys: "%s%d", e.g. NumberedKey(SignOn, 2) is "SignOn2".
std::string NumberedKey(const char* base, int n);
// "IP<n>" in any case with n a decimal number ("%d"): true and n set.
bool ParseIPHomeKey(const char* key, int& n);

// Account sections: "USER=" name, "USER=" name "@" home, "GROUP=" name.
std::string UserSection(const char* name);
std::string UserHomeSection(const char* name, int homeNr);
std::string GroupSection(const char* name);

// Numbers as the C runtime's scanf reads them (leading blanks, a sign, digits up to the first
// non-digit), in 32 bits and locale-free. False, and the value untouched, when no digit is read.
bool ParseUnsigned(const char* text, uint32_t& value);  // "%u"
bool ParseSigned(const char* text, int32_t& value);     // "%d"
// "a.b.c.d" read as four numbers ("%lu.%lu.%lu.%lu"), combined a<<24 | b<<16 | c<<8 | d. False,
// and the address untouched, unless each number is 0 to 255; text after the four is ignored.
bool ParseAddress(const char* text, uint32_t& address);

}  // namespace ini
