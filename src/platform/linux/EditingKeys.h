#pragma once

#include <optional>

typedef struct _GdkEventKey GdkEventKey;

namespace platform::linux_impl {

enum class EditingKey { copy, cut, paste, selectAll, undo, redo };

// The panel's own editing shortcut a key press stands for: Control with C,
// X, V, A or Z, and Control+Shift+Z. Any other modifier held as well (Alt,
// Super, Caps Lock...) makes it another combination. Letters are read in
// the first keyboard group when the active one has no Latin letter there,
// so the shortcuts keep their keys in every layout.
std::optional<EditingKey> editingKeyFor(const GdkEventKey &event);

} // namespace platform::linux_impl
