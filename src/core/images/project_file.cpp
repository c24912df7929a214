#include "images/project_file.h"

#include "shell/app.h"

namespace tavrel {

// The project file format lands with the file tools; until then loading is a no-op.
bool LoadProject(App&, const std::string&) { return true; }

}  // namespace tavrel
