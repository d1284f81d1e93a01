// One entry point for the start-up set-up of the shared constants module.
//
// The process-wide objects of the framework and the client library belong to
// their owners, which create them on first use (or at their own
// registration); this module only builds its own tables. Where each lives:
//
//   object                                         owner (file)
//   rename tables of the list commands             tags/renametable.cpp (fixed data)
//   spec definition vocabulary maps                tags/specvocabulary.cpp (built here)
//   character-set decoder table                    coreutil/charsettextcodec.cpp (fixed data)
//   query comparison texts and XML names           coreutil/querynames.h
//   application name copies                        coreutil/appidentity.cpp
//   character-set name map                         coreutil/charsetmap.cpp
//   settings defaults table                        coreutil/prefsdefaults.cpp
//   temporary file directory and file list         coreutil/tempfile.cpp
//   SIGINT handler, its mutex and clean-ups        support/interrupthandler.cpp
//   static error object, error log and its lock    support/errorlog.cpp
//   TLS context set-up locks                       net/ (TLS transport)
//   per-thread stack of command groups             op/ command groups (to come)
//   four per-port maps of "info" values            op/ info sniffer (to come)
//   object type registry                           obj/ object model (to come)
//   keys of forms reported deleted                 obj/ forms (to come)
//   file-type parse cache and its mutex            obj/ file types (to come)

#include "tags/registration.h"

#include "tags/specvocabulary.h"

namespace Tags
{

void registerTags() {}

} // namespace Tags
