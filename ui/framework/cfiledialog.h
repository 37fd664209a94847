// The Open File dialog of the class library, on Qt's own file dialog.
#pragma once

#include <string>
#include <vector>

#include "ui/framework/afx.h"
#include "ui/framework/cwnd.h"

namespace afx {

inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x4;

struct OpenFileName {
    const char* lpstrTitle = nullptr;
};

class CFileDialog {
  public:
    // filter in the class library's notation: "Description|*.EXT|...|".
    CFileDialog(BOOL open, const char* default_ext, const char* file_name, std::uint32_t flags,
                const char* filter, CWnd* parent);
    int DoModal();  // IDOK or IDCANCEL
    CString GetPathName() const { return path_; }
    OpenFileName m_ofn;

  private:
    BOOL open_;
    std::vector<std::string> filters_;
    std::string file_name_;
    CWnd* parent_;
    CString path_;
};

}  // namespace afx
