#pragma once
// The application-wide settings that the start-up makes once the application object exists.

// The name "gridwell" and the program's icon. No display name is set: Qt would append it to
// the title of every window and dialog, and the main window's title is exactly "Form1".
void SetUpApplication();
