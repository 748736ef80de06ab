/* The entry that every plug-in library of the setup engine exports, for plug-in authors (C or
 * C++). A plug-in is a shared library that exports, by name and with C linkage:
 *
 *     int32_t KST_PLUGIN_CALL RunTimeExecute(intptr_t window, const char* variables,
 *                                            const char* parameters, KstPluginProgress progress,
 *                                            int32_t* value, char* buffer);
 *
 * window      the engine's current dialog window (the number WINDOWHANDLE holds), or 0
 * variables   every script variable as comma text: NAME,VALUE,NAME,VALUE,... (an item holding a
 *             blank, a control character, a double quote or a comma is in double quotes, inner
 *             double quotes doubled)
 * parameters  the statement's parameter text as the script wrote it (not expanded)
 * progress    call with a position (of 100) and a text to show progress; it answers 1 to go on
 *             and 0 once the user has cancelled
 * value       an engine-owned number (0), not read back
 * buffer      first call: null; the plug-in answers the length in bytes of its answer without
 *             the terminating NUL, or -1 for failure (the variables stay as they were).
 *             Second call (only after a length): a buffer of length + 1 bytes into which the
 *             plug-in writes its answer and a NUL; the return value is not used.
 *
 * The answer is the complete new set of variables, as comma text like `variables`: it replaces
 * the engine's variables (a variable left out is removed; an empty answer fails the script).
 * Texts are UTF-8. The calls use the platform's standard C calling convention (on 32-bit x86
 * the callee removes the arguments, as on Windows).
 *
 * A plug-in may also export, to say why its first call answered -1:
 *
 *     const char* KST_PLUGIN_CALL RunTimeFailure(void);
 *
 * It answers the reason as UTF-8 text (NUL-terminated, kept valid until the library is freed),
 * or null or empty text when it has none. The engine reports it with the failed statement (the
 * setup log, and standard error in a silent run).
 */
#ifndef KST_PLUGIN_INTERFACE_H
#define KST_PLUGIN_INTERFACE_H

#include <stdint.h>

#if defined(__i386__)
#define KST_PLUGIN_CALL __attribute__((stdcall))
#else
#define KST_PLUGIN_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The progress callback handed to a plug-in. */
typedef int32_t(KST_PLUGIN_CALL* KstPluginProgress)(int32_t position, const char* text);

/* The type of the exported entry RunTimeExecute. */
typedef int32_t(KST_PLUGIN_CALL* KstRunTimeExecute)(intptr_t window, const char* variables,
                                                    const char* parameters,
                                                    KstPluginProgress progress, int32_t* value,
                                                    char* buffer);

/* The type of the optional export RunTimeFailure. */
typedef const char*(KST_PLUGIN_CALL* KstRunTimeFailure)(void);

#ifdef __cplusplus
}
#endif

#endif
