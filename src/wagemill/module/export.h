/// \file
/// The one export macro of libwagemill: symbols are hidden unless marked with it.
#ifndef WAGEMILL_MODULE_EXPORT_H_
#define WAGEMILL_MODULE_EXPORT_H_

#if defined(WAGEMILL_STATIC)
#define WAGEMILL_EXPORT
#else
/// Marks what the shared library exports; everything else is hidden.
#define WAGEMILL_EXPORT __attribute__((visibility("default")))
#endif

#endif  // WAGEMILL_MODULE_EXPORT_H_
