// Serrago: the window program of Crenalyse.

#include "Unit1.h"
#include "toolkit/application.h"

int main(int argc, char* argv[]) {
    toolkit::TApplication Application(argc, argv);
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    TForm1* Form1 = nullptr;
    Application.CreateForm(Form1);
    return Application.Run();
}
