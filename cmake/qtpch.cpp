// The unit the Qt half's precompiled headers are made with (see
// quarnel_qt_pch_donor in QuarnelModule.cmake); it has no code of its own.
