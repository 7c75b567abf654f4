// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary file of a recording and the move to the chosen name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include "Environment.h"
#include "Files.h"
#include "TempFolder.h"
#include "app/ArchivoTemporal.h"
#include "app/MoverArchivo.h"

namespace {

// A draw that hands out the given numbers in turn.
std::function<int()> Sorteos(std::vector<int> numeros) {
  auto siguiente = std::make_shared<size_t>(0);
  return [numeros, siguiente] { return numeros.at((*siguiente)++ % numeros.size()); };
}

mode_t Permisos(const std::string& ruta) {
  struct stat datos {};
  stat(ruta.c_str(), &datos);
  return datos.st_mode & 0777;
}

dev_t Dispositivo(const std::string& ruta) {
  struct stat datos {};
  return stat(ruta.c_str(), &datos) == 0 ? datos.st_dev : 0;
}

}  // namespace

TEST(ArchivoTemporal, CreaUnArchivoPrivadoConNombreSorteado) {
  TempFolder dir;
  const TArchivoBloqueado archivo = CrearArchivoTemporal(dir.Path(), Sorteos({537}));
  EXPECT_EQ(archivo.Ruta, dir / "537.wav");
  EXPECT_TRUE(Exists(archivo.Ruta));
  EXPECT_EQ(Permisos(archivo.Ruta), 0600u);
  EXPECT_EQ(CrearArchivoTemporal(dir.Path() + "/", Sorteos({0})).Ruta, dir / "0.wav");
}

TEST(ArchivoTemporal, ElSorteoCubreDeCeroANovecientosNoventaYNueve) {
  std::set<int> vistos;
  for (int i = 0; i < 20000; ++i) {
    const int n = SortearNumeroTemporal();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 999);
    vistos.insert(n);
  }
  EXPECT_GT(vistos.size(), 900u);
}

TEST(ArchivoTemporal, UnNombreOcupadoSeSorteaDeNuevoSinTocarLoQueHay) {
  TempFolder dir;
  WriteWholeFile(dir / "5.wav", "de otro programa");
  // A planted link to a file elsewhere, and a dangling one: neither is followed.
  WriteWholeFile(dir / "victima", "intacto");
  ASSERT_EQ(symlink((dir / "victima").c_str(), (dir / "6.wav").c_str()), 0);
  ASSERT_EQ(symlink((dir / "no-existe").c_str(), (dir / "7.wav").c_str()), 0);

  EXPECT_EQ(CrearArchivoTemporal(dir.Path(), Sorteos({5, 6, 7, 8})).Ruta, dir / "8.wav");
  EXPECT_EQ(ReadWholeFile(dir / "5.wav"), "de otro programa");
  EXPECT_EQ(ReadWholeFile(dir / "victima"), "intacto");
  EXPECT_FALSE(Exists(dir / "no-existe"));
}

TEST(ArchivoTemporal, FallosConMensajeClaro) {
  TempFolder dir;
  try {
    CrearArchivoTemporal(dir / "falta", Sorteos({1}));
    ADD_FAILURE() << "a missing directory must fail";
  } catch (const ETemporalError& error) {
    EXPECT_NE(std::string(error.what()).find(dir / "falta/1.wav"), std::string::npos);
  }
  // Every draw taken: bounded tries, then an error naming the directory.
  WriteWholeFile(dir / "3.wav", "");
  try {
    CrearArchivoTemporal(dir.Path(), Sorteos({3}));
    ADD_FAILURE() << "an endless run of taken names must end";
  } catch (const ETemporalError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.Path()), std::string::npos);
  }
}

TEST(MoverArchivo, DentroDelSistemaDeArchivosReemplazaElDestino) {
  TempFolder dir;
  const std::string origen = CrearArchivoTemporal(dir.Path(), Sorteos({1})).Ruta;
  WriteWholeFile(origen, "grabacion");
  WriteWholeFile(dir / "destino.wav", "viejo");

  const TResultadoMover resultado = MoverArchivo(origen, dir / "destino.wav");
  EXPECT_TRUE(resultado.Movido);
  EXPECT_EQ(resultado.Error, "");
  EXPECT_EQ(ReadWholeFile(dir / "destino.wav"), "grabacion");
  EXPECT_FALSE(Exists(origen));
  // The saved file gets the user's usual permissions, not those of the private temporary one.
  const mode_t mascara = umask(0);
  umask(mascara);
  EXPECT_EQ(Permisos(dir / "destino.wav"), 0666u & ~mascara);
}

TEST(MoverArchivo, EntreSistemasDeArchivosCopiaYBorraElOriginal) {
  if (!Exists("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  TempFolder memoria("/dev/shm");
  TempFolder disco(BINARY_DIR);
  if (Dispositivo(memoria.Path()) == Dispositivo(disco.Path())) {
    GTEST_SKIP() << "/dev/shm and the build tree are on the same filesystem here";
  }
  const std::string contenido(300000, 'x');
  WriteWholeFile(memoria / "1.wav", contenido);
  WriteWholeFile(disco / "destino.wav", "viejo");

  const TResultadoMover resultado = MoverArchivo(memoria / "1.wav", disco / "destino.wav");
  EXPECT_TRUE(resultado.Movido) << resultado.Error;
  EXPECT_EQ(ReadWholeFile(disco / "destino.wav"), contenido);
  EXPECT_FALSE(Exists(memoria / "1.wav"));
  std::vector<std::string> beside;
  for (const auto& entrada : std::filesystem::directory_iterator(disco.Path())) {
    if (entrada.path().filename() != "destino.wav") beside.push_back(entrada.path().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{}) << "no partial file is left beside the target";

  // A name at the length limit (255 bytes): the partial copy beside it still has a valid name.
  const std::string largo = std::string(251, 'n') + ".wav";
  WriteWholeFile(memoria / "3.wav", "larga");
  const TResultadoMover alLimite = MoverArchivo(memoria / "3.wav", disco / largo);
  EXPECT_TRUE(alLimite.Movido) << alLimite.Error;
  EXPECT_EQ(ReadWholeFile(disco / largo), "larga");

  // Across filesystems into a folder that does not exist: nothing moves.
  WriteWholeFile(memoria / "2.wav", "otra");
  const TResultadoMover fallido = MoverArchivo(memoria / "2.wav", disco / "falta/x.wav");
  EXPECT_FALSE(fallido.Movido);
  EXPECT_EQ(ReadWholeFile(memoria / "2.wav"), "otra");
}

TEST(MoverArchivo, UnFalloDejaOrigenYDestinoComoEstaban) {
  TempFolder dir;
  WriteWholeFile(dir / "1.wav", "grabacion");
  ASSERT_EQ(mkdir((dir / "carpeta").c_str(), 0700), 0);

  for (const std::string& destino : {dir / "falta/x.wav", dir / "carpeta"}) {
    const TResultadoMover resultado = MoverArchivo(dir / "1.wav", destino);
    EXPECT_FALSE(resultado.Movido) << destino;
    EXPECT_NE(resultado.Error.find(destino), std::string::npos) << resultado.Error;
    EXPECT_EQ(ReadWholeFile(dir / "1.wav"), "grabacion");
  }
}

TEST(ArchivoTemporal, LaCarpetaEsLaDeEstadoDelUsuarioCreadaPrivada) {
  TempFolder dir;
  {
    // $XDG_STATE_HOME, created with its parents, each private.
    const std::string estado = dir / "estado/anidado";
    EnvOverride xdg("XDG_STATE_HOME", estado + "/");
    EXPECT_EQ(DirectorioTemporal(), estado + "/tirsolet");
    EXPECT_EQ(Permisos(estado + "/tirsolet"), 0700u);
    EXPECT_EQ(Permisos(dir / "estado"), 0700u);
  }
  // A relative or empty $XDG_STATE_HOME is ignored: the default under $HOME.
  for (const std::optional<std::string>& valor :
       {std::optional<std::string>("relativo/estado"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    EnvOverride xdg("XDG_STATE_HOME", valor);
    EnvOverride home("HOME", dir / "casa");
    EXPECT_EQ(DirectorioTemporal(), dir / "casa/.local/state/tirsolet") << valor.value_or("unset");
  }
  EXPECT_FALSE(Exists("relativo"));
  // A file where the folder should be: a clear error naming it.
  WriteWholeFile(dir / "archivo", "");
  EnvOverride xdg("XDG_STATE_HOME", dir / "archivo");
  try {
    DirectorioTemporal();
    ADD_FAILURE() << "a file in the way must fail";
  } catch (const ETemporalError& error) {
    EXPECT_NE(std::string(error.what()).find(dir / "archivo/tirsolet"), std::string::npos)
        << error.what();
  }
}

// A recording that this program holds is never taken for an interrupted one; once it lets go
// (it ended, or crashed), the file is found, oldest first; links, folders and other programs'
// recordings are left out.
TEST(ArchivoTemporal, LosHuerfanosSonLosArchivosQueNadieTiene) {
  TempFolder dir;
  TempFolder fuera;
  std::optional<TArchivoBloqueado> viva = CrearArchivoTemporal(dir.Path(), Sorteos({1}));
  WriteWholeFile(dir / "2.wav", "vieja");
  WriteWholeFile(dir / "3.wav", "nueva");
  struct timespec tiempos[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "2.wav").c_str(), tiempos, 0), 0);
  ASSERT_EQ(mkdir((dir / "carpeta").c_str(), 0700), 0);
  WriteWholeFile(fuera / "ajeno", "ajeno");
  ASSERT_EQ(symlink((fuera / "ajeno").c_str(), (dir / "4.wav").c_str()), 0);

  std::vector<std::string> problemas;
  std::vector<TArchivoBloqueado> huerfanos = BuscarHuerfanos(dir.Path(), &problemas);
  ASSERT_EQ(huerfanos.size(), 2u);
  EXPECT_EQ(huerfanos[0].Ruta, dir / "2.wav");
  EXPECT_EQ(huerfanos[1].Ruta, dir / "3.wav");
  EXPECT_TRUE(problemas.empty());
  // While this search holds them, a second one (another instance) finds nothing.
  EXPECT_TRUE(BuscarHuerfanos(dir.Path()).empty());

  huerfanos.clear();
  viva.reset();  // the recording's program let go of it
  EXPECT_EQ(BuscarHuerfanos(dir.Path()).size(), 3u);
  EXPECT_EQ(ReadWholeFile(fuera / "ajeno"), "ajeno");
  EXPECT_TRUE(BuscarHuerfanos(dir / "no-existe").empty());
}
