/* The same for a program of C alone (bmp_module_place.cpp). */
const char bmpt_installed_module[] = BMPT_INSTALLED_MODULE;
