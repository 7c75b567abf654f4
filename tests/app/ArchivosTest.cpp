// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary file of a recording and the move to the chosen name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <optional>
#include <set>
#include <vector>

#include "Ayudantes.h"
#include "app/ArchivoTemporal.h"
#include "app/MoverArchivo.h"
#include "tests/options/TestSupport.h"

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
  TDirectorioPrueba dir;
  const TArchivoBloqueado archivo = CrearArchivoTemporal(dir.Ruta(), Sorteos({537}));
  EXPECT_EQ(archivo.Ruta, dir / "537.wav");
  EXPECT_TRUE(Existe(archivo.Ruta));
  EXPECT_EQ(Permisos(archivo.Ruta), 0600u);
  EXPECT_EQ(CrearArchivoTemporal(dir.Ruta() + "/", Sorteos({0})).Ruta, dir / "0.wav");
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
  TDirectorioPrueba dir;
  EscribirArchivo(dir / "5.wav", "de otro programa");
  // A planted link to a file elsewhere, and a dangling one: neither is followed.
  EscribirArchivo(dir / "victima", "intacto");
  ASSERT_EQ(symlink((dir / "victima").c_str(), (dir / "6.wav").c_str()), 0);
  ASSERT_EQ(symlink((dir / "no-existe").c_str(), (dir / "7.wav").c_str()), 0);

  EXPECT_EQ(CrearArchivoTemporal(dir.Ruta(), Sorteos({5, 6, 7, 8})).Ruta, dir / "8.wav");
  EXPECT_EQ(LeerArchivo(dir / "5.wav"), "de otro programa");
  EXPECT_EQ(LeerArchivo(dir / "victima"), "intacto");
  EXPECT_FALSE(Existe(dir / "no-existe"));
}

TEST(ArchivoTemporal, FallosConMensajeClaro) {
  TDirectorioPrueba dir;
  try {
    CrearArchivoTemporal(dir / "falta", Sorteos({1}));
    ADD_FAILURE() << "a missing directory must fail";
  } catch (const ETemporalError& error) {
    EXPECT_NE(std::string(error.what()).find(dir / "falta/1.wav"), std::string::npos);
  }
  // Every draw taken: bounded tries, then an error naming the directory.
  EscribirArchivo(dir / "3.wav", "");
  try {
    CrearArchivoTemporal(dir.Ruta(), Sorteos({3}));
    ADD_FAILURE() << "an endless run of taken names must end";
  } catch (const ETemporalError& error) {
    EXPECT_NE(std::string(error.what()).find(dir.Ruta()), std::string::npos);
  }
}

TEST(MoverArchivo, DentroDelSistemaDeArchivosReemplazaElDestino) {
  TDirectorioPrueba dir;
  const std::string origen = CrearArchivoTemporal(dir.Ruta(), Sorteos({1})).Ruta;
  EscribirArchivo(origen, "grabacion");
  EscribirArchivo(dir / "destino.wav", "viejo");

  const TResultadoMover resultado = MoverArchivo(origen, dir / "destino.wav");
  EXPECT_TRUE(resultado.Movido);
  EXPECT_EQ(resultado.Error, "");
  EXPECT_EQ(LeerArchivo(dir / "destino.wav"), "grabacion");
  EXPECT_FALSE(Existe(origen));
  // The saved file gets the user's usual permissions, not those of the private temporary one.
  const mode_t mascara = umask(0);
  umask(mascara);
  EXPECT_EQ(Permisos(dir / "destino.wav"), 0666u & ~mascara);
}

TEST(MoverArchivo, EntreSistemasDeArchivosCopiaYBorraElOriginal) {
  TDirectorioPrueba memoria("/dev/shm");
  TDirectorioPrueba disco(BINARY_DIR);
  if (!memoria.Creado() || Dispositivo(memoria.Ruta()) == Dispositivo(disco.Ruta())) {
    GTEST_SKIP() << "/dev/shm and the build tree are on the same filesystem here";
  }
  const std::string contenido(300000, 'x');
  EscribirArchivo(memoria / "1.wav", contenido);
  EscribirArchivo(disco / "destino.wav", "viejo");

  const TResultadoMover resultado = MoverArchivo(memoria / "1.wav", disco / "destino.wav");
  EXPECT_TRUE(resultado.Movido) << resultado.Error;
  EXPECT_EQ(LeerArchivo(disco / "destino.wav"), contenido);
  EXPECT_FALSE(Existe(memoria / "1.wav"));
  EXPECT_EQ(
      std::system(("test -z \"$(ls -A '" + disco.Ruta() + "' | grep -v destino.wav)\"").c_str()), 0)
      << "no partial file is left beside the target";

  // A name at the length limit (255 bytes): the partial copy beside it still has a valid name.
  const std::string largo = std::string(251, 'n') + ".wav";
  EscribirArchivo(memoria / "3.wav", "larga");
  const TResultadoMover alLimite = MoverArchivo(memoria / "3.wav", disco / largo);
  EXPECT_TRUE(alLimite.Movido) << alLimite.Error;
  EXPECT_EQ(LeerArchivo(disco / largo), "larga");

  // Across filesystems into a folder that does not exist: nothing moves.
  EscribirArchivo(memoria / "2.wav", "otra");
  const TResultadoMover fallido = MoverArchivo(memoria / "2.wav", disco / "falta/x.wav");
  EXPECT_FALSE(fallido.Movido);
  EXPECT_EQ(LeerArchivo(memoria / "2.wav"), "otra");
}

TEST(MoverArchivo, UnFalloDejaOrigenYDestinoComoEstaban) {
  TDirectorioPrueba dir;
  EscribirArchivo(dir / "1.wav", "grabacion");
  ASSERT_EQ(mkdir((dir / "carpeta").c_str(), 0700), 0);

  for (const std::string& destino : {dir / "falta/x.wav", dir / "carpeta"}) {
    const TResultadoMover resultado = MoverArchivo(dir / "1.wav", destino);
    EXPECT_FALSE(resultado.Movido) << destino;
    EXPECT_NE(resultado.Error.find(destino), std::string::npos) << resultado.Error;
    EXPECT_EQ(LeerArchivo(dir / "1.wav"), "grabacion");
  }
}

TEST(ArchivoTemporal, LaCarpetaEsLaDeEstadoDelUsuarioCreadaPrivada) {
  TDirectorioPrueba dir;
  {
    // $XDG_STATE_HOME, created with its parents, each private.
    const std::string estado = dir / "estado/anidado";
    options_test::EnvOverride xdg("XDG_STATE_HOME", estado + "/");
    EXPECT_EQ(DirectorioTemporal(), estado + "/tirsolet");
    EXPECT_EQ(Permisos(estado + "/tirsolet"), 0700u);
    EXPECT_EQ(Permisos(dir / "estado"), 0700u);
  }
  // A relative or empty $XDG_STATE_HOME is ignored: the default under $HOME.
  for (const std::optional<std::string>& valor :
       {std::optional<std::string>("relativo/estado"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    options_test::EnvOverride xdg("XDG_STATE_HOME", valor);
    options_test::EnvOverride home("HOME", dir / "casa");
    EXPECT_EQ(DirectorioTemporal(), dir / "casa/.local/state/tirsolet") << valor.value_or("unset");
  }
  EXPECT_FALSE(Existe("relativo"));
  // A file where the folder should be: a clear error naming it.
  EscribirArchivo(dir / "archivo", "");
  options_test::EnvOverride xdg("XDG_STATE_HOME", dir / "archivo");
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
  TDirectorioPrueba dir;
  TDirectorioPrueba fuera;
  std::optional<TArchivoBloqueado> viva = CrearArchivoTemporal(dir.Ruta(), Sorteos({1}));
  EscribirArchivo(dir / "2.wav", "vieja");
  EscribirArchivo(dir / "3.wav", "nueva");
  struct timespec tiempos[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "2.wav").c_str(), tiempos, 0), 0);
  ASSERT_EQ(mkdir((dir / "carpeta").c_str(), 0700), 0);
  EscribirArchivo(fuera / "ajeno", "ajeno");
  ASSERT_EQ(symlink((fuera / "ajeno").c_str(), (dir / "4.wav").c_str()), 0);

  std::vector<std::string> problemas;
  std::vector<TArchivoBloqueado> huerfanos = BuscarHuerfanos(dir.Ruta(), &problemas);
  ASSERT_EQ(huerfanos.size(), 2u);
  EXPECT_EQ(huerfanos[0].Ruta, dir / "2.wav");
  EXPECT_EQ(huerfanos[1].Ruta, dir / "3.wav");
  EXPECT_TRUE(problemas.empty());
  // While this search holds them, a second one (another instance) finds nothing.
  EXPECT_TRUE(BuscarHuerfanos(dir.Ruta()).empty());

  huerfanos.clear();
  viva.reset();  // the recording's program let go of it
  EXPECT_EQ(BuscarHuerfanos(dir.Ruta()).size(), 3u);
  EXPECT_EQ(LeerArchivo(fuera / "ajeno"), "ajeno");
  EXPECT_TRUE(BuscarHuerfanos(dir / "no-existe").empty());
}
