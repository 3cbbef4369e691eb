#pragma once

#include <cstdint>
#include <string>

namespace update {

// The few things the common routines do with a window's controls. The
// windows implement them with the toolkit; a control lives as long as its
// window, and is used on the user-interface thread only.

class TextBoxControl {
 public:
  virtual ~TextBoxControl() = default;
  virtual std::u16string Text() const = 0;
  virtual void SetText(const std::u16string&) = 0;
};

// Items are counted from 0; ListIndex is -1 while nothing is selected.
class ComboBoxControl {
 public:
  virtual ~ComboBoxControl() = default;
  virtual int ListCount() const = 0;
  virtual std::u16string List(int index) const = 0;
  virtual int ListIndex() const = 0;
  virtual void SetListIndex(int index) = 0;
};

class IconWindowControl {
 public:
  virtual ~IconWindowControl() = default;
  // The icon number `index` in the file becomes the window's small icon.
  virtual void SetSmallIcon(const std::u16string& file, std::int16_t index) = 0;
};

}  // namespace update
