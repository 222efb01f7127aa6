// The wx headers every adapter includes, compiled once.
#pragma once

#include <wx/notebook.h>
#include <wx/wx.h>
