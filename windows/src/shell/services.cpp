// Stand-ins for the services of the subsystems that the main window hosts, until
// each lands with its own module: the documents area shows its empty page, the
// assistant panel lays out its controls for the key state, the preview takes the
// path of a missing web view runtime, and everything that needs a document, a list
// entry or the engine does nothing. Each definition here goes when its owner lands.
#include "windows/src/shell/services.h"

#include <algorithm>

#include "core/src/attach/attachment_store.h"
#include "core/src/base/unicode.h"
#include "core/src/base/util.h"
#include "core/src/os/os.h"
#include "core/src/repo/load.h"
#include "core/src/repo/scan.h"
#include "core/src/settings/keystore.h"
#include "windows/src/base/util.h"
#include "windows/src/browse/sidebar.h"
#include "windows/src/settings/prefs.h"
#include "windows/src/shell/app.h"
#include "windows/src/shell/controls.h"
#include "windows/src/shell/splitter_math.h"
#include "windows/src/theme/menus.h"
#include "windows/src/theme/theme.h"

// ---------------------------------------------------------------- attachments

// The attachments page, the Attach buttons and the clipboard live in attach/.

// ---------------------------------------------------------------- what the commands call
