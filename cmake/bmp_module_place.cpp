// Compiled into a program that links BmpTranslator::runtime_static (see
// BmpTranslatorConfig.cmake): the place of the installed package's module,
// which the static runtime looks for, wherever the package was installed.
extern "C" const char bmpt_installed_module[] = BMPT_INSTALLED_MODULE;
