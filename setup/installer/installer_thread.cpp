// The installer job and its thread (see installer_thread.h).
#include "installer/installer_thread.h"

#include "installer/package_edits.h"
#include "script/predefined_variables.h"
#include "state/cancel_state.h"
#include "state/progress.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/system_info.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include "msi/installer.h"
#include "registry/registry.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace kst {
namespace {

namespace msi = bvs::msi;

/// The installer's own properties, which script variables never set.
constexpr std::string_view kReservedProperties =
    "ACTION ALLUSERS ARPAUTHORIZEDCDFPREFIX ARPCOMMENTS ARPCONTACT ARPINSTALLLOCATION "
    "ARPNOMODIFY ARPNOREMOVE ARPNOREPAIR ARPPRODUCTICON ARPREADME ARPSIZE ARPSYSTEMCOMPONENT "
    "ARPURLINFOABOUT ARPURLUPDATEINFO AVAILABLEFREEREG CCP_DRIVE DEFAULTUIFONT "
    "DISABLEADVTSHORTCUTS DISABLEMEDIA DISABLEROLLBACK EXECUTEACTION EXECUTEMODE FASTOEM "
    "INSTALLLEVEL LIMITUI LOGACTION MEDIAPACKAGEPATH MSINODISABLEMEDIA "
    "MSIENFORCEUPGRADECOMPONENTRULES PRIMARYFOLDER PRIVILEGED PROMPTROLLBACKCOST REBOOT "
    "REBOOTPROMPT ROOTDRIVE SEQUENCE SHORTFILENAMES TRANSFORMS TRANSFORMSATSOURCE "
    "TRANSFORMSSECURE DATE TIME ADDDEFAULT ADDLOCAL ADDSOURCE ADVERTISE COMPADDLOCAL "
    "COMPADDSOURCE FILEADDDEFAULT FILEADDLOCAL FILEADDSOURCE MSIPATCHREMOVE PATCH REINSTALL "
    "REINSTALLMODE REMOVE ALPHA BORDERSIDE BORDERTOP CAPTIONHEIGHT COLORBITS INTEL INTEL64 "
    "MSIAMD64 PHYSICALMEMORY SCREENX SCREENY TEXTHEIGHT VIRTUALMEMORY AFTERREBOOT "
    "COSTINGCOMPLETE INSTALLED MSICHECKCRCS MSIUIHIDECANCEL MSIUIPROGRESSONLY "
    "MSIUISOURCERESONLY NOCOMPANYNAME NOUSERNAME OUTOFDISKSPACE OUTOFNORBDISKSPACE PRESELECTED "
    "PRIMARYVOLUMEPATH PRIMARYVOLUMESPACEAVAILABLE PRIMARYVOLUMESPACEREMAINING "
    "PRIMARYVOLUMESPACEREQUIRED PRODUCTLANGUAGE REPLACEINUSEFILES RESUME ROLLBACKDISABLED "
    "UILEVEL UPDATESTARTED UPGRADINGPRODUCTCODE VERSIONMSI ADMINPROPERTIES COMPANYNAME "
    "LOGONUSER MSIHIDDENPROPERTIES PIDKEY PRODUCTID USERLANGUAGEID USERNAME USERSID "
    "ADMINTOOLSFOLDER APPDATAFOLDER COMMONAPPDATAFOLDER COMMONFILES64FOLDER COMMONFILESFOLDER "
    "DESKTOPFOLDER FAVORITESFOLDER FONTSFOLDER LOCALAPPDATAFOLDER MYPICTURESFOLDER "
    "PERSONALFOLDER PROGRAMFILES64FOLDER PROGRAMFILESFOLDER PROGRAMMENUFOLDER SENDTOFOLDER "
    "STARTMENUFOLDER STARTUPFOLDER SYSTEM16FOLDER SYSTEM64FOLDER SYSTEMFOLDER TEMPFOLDER "
    "TEMPLATEFOLDER WINDOWSFOLDER WINDOWSVOLUME PATCHNEWPACKAGECODE PATCHNEWSUMMARYCOMMENTS "
    "PATCHNEWSUMMARYSUBJECT ARPHELPLINK ARPHELPTELEPHONE DISKPROMPT ISADMINPACKAGE LEFTUNIT "
    "MANUFACTURER MediaSourceDir MSIINSTANCEGUID MSINEWINSTANCE PIDTEMPLATE PRODUCTCODE "
    "PRODUCTNAME PRODUCTSTATE PRODUCTVERSION UPGRADECODE ADMINUSER COMPUTERNAME "
    "MSINTPRODUCTTYPE MSINTSUITEBACKOFFICE MSINTSUITEDATACENTER MSINTSUITEENTERPRISE "
    "MSINTSUITESMALLBUSINESS MSINTSUITESMALLBUSINESSRESTRICTED MSINTSUITEWEBSERVER "
    "MSINTSUITEPERSONAL MSINETASSEMBLYSUPPORT MSIWIN32ASSEMBLYSUPPORT OLEADVTSUPPORT "
    "REDIRECTEDDLLSUPPORT REMOTEADMINTS SERVICEPACKLEVEL SERVICEPACKLEVELMINOR SHAREDWINDOWS "
    "SHELLADVTSUPPORT SYSTEMLANGUAGEID TERMINALSERVER TTCSUPPORT VERSION9X VERSIONDATABASE "
    "VERSIONNT VERSIONNT64 WINDOWSBUILD ORIGINALDATABASE SourceDir SRCDIR "
    "CLEANUPUNINSTALLROLLBACK CLIENTPROCESSID CLIENTUILEVEL CURRENTDIRECTORY DATABASE "
    "SUPPORTDIR PACKAGECODE PACKAGECODECHANGING SOURCEDIRPRODUCT";

/// What the record shows from the start of a job until the installer names its first action.
constexpr std::string_view kInstallerProgressText = "Windows Installer";

/// The one job of the engine (its address is the handler's context, which outlives the job).
MsiJob& currentJob() {
    // A function-local static means one job for the whole process. RunMsiThread resets its fields
    // for each run instead of making a new job, so the address passed to the UI handler as context
    // stays valid.
    static MsiJob job;
    return job;
}

/// Whether a folder goes on the command line in quotes: it has a blank, or no short form (it
/// does not exist; an existing folder is its own short form here).
bool needsQuotes(const std::string& folder) {
    // A folder that does not exist is quoted, just like one containing a space.
    return folder.find(' ') != std::string::npos || !DirExistsAnsi(folder);
}

/// Deletes the installer's temporary package values of the product; failures are passed over.
void ClearTempPackages(const std::string& productGuid) {
    // Any exception from the registry access is swallowed. A failed enumeration simply returns.
    try {
        bvs::reg::Registry registry;
        const std::string key =
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\TempPackages";
        std::vector<bvs::reg::Value> values;
        if (registry.enumValues(bvs::reg::Root::HKLM, key, values) != bvs::reg::ERROR_SUCCESS)
            return;
        // Value names are matched against the upper-cased GUID and walked from last to first;
        // every value whose name contains the GUID is deleted.
        const std::string guid = upperCase(productGuid);
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            if (it->name.find(guid) != std::string::npos)
                registry.deleteValue(bvs::reg::Root::HKLM, key, it->name);
    } catch (const std::exception&) {
    }
}

/// The quiet flag and the caption of the job's message boxes, from SILENT and TITLE.
void takeBoxSettings(MsiJob& job) {
    // The comma text is name, value pairs; the `i + 1 < size` bound drops an unpaired final name.
    // A later pair of the same name overrides an earlier one. The values are expanded first, and
    // SILENT is compared upper-cased, so "true" counts.
    const std::vector<std::string> items = parseCommaText(job.request.variablesText);
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        if (sameText(items[i], "SILENT")) job.quiet = upperCase(ExpandPath(items[i + 1])) == "TRUE";
        if (sameText(items[i], "TITLE")) job.caption = ExpandPath(items[i + 1]);
    }
}

/// The job's section of the setup log, and the installer's own lines after it.
void writeLogSection(const MsiJob& job, const std::string& dataFolder, const std::string& mediaPath,
                     const std::string& packageFolder) {
    const MsiJobRequest& r = job.request;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    WriteLogLine("=== " + r.caption + ": Applying Changes @" + ShortDateText(local) + " " +
                 LongTimeText(local) + " ===");
    const std::pair<const char*, const std::string*> blocks[] = {
        {"*** Variables ***", &r.variablesText},  {"*** Properties ***", &r.propertiesText},
        {"*** MSI Database ***", &r.packagePath}, {"*** GUID ***", &r.productGuid},
        {"*** Data Directory ***", &dataFolder},  {"*** Media Directory ***", &mediaPath},
        {"*** MSI Directory ***", &packageFolder}};
    // Each heading is followed by its value on its own line. The empty line after the loop closes
    // the section.
    for (const auto& [heading, value] : blocks) {
        WriteLogLine(heading);
        WriteLogLine(*value);
    }
    WriteLogLine("");
    // The installer's own log lines are routed through WriteLogLine, so they follow the section in
    // the same file.
    msi::MsiEnableLog(0x3fdf, [](std::string_view line) { WriteLogLine(line); });
}

/// The thread's body: everything the job does, in order.
void TMSIThread(MsiJob& job) {
    const MsiJobRequest& r = job.request;
    // This runs before anything else the job does, whatever the outcome later.
    ClearTempPackages(r.productGuid);

    const std::string packageFolder = ExtractFilePath(r.packagePath);
    const bool packageQuote = needsQuotes(packageFolder);
    // This comes before the needsQuotes check on the data folder, whose result depends on whether
    // that folder exists.
    if (!r.patch) ForceFoldersAnsi(r.dataFolder);
    // For a patch, a source folder that needs quotes also sets the shared folder flag.
    const bool folderQuote = needsQuotes(r.dataFolder) || (r.patch && needsQuotes(r.sourceFolder));
    const std::string mediaPath = MediaPathOf(r.dataFolder);

    takeBoxSettings(job);
    const std::string handoff = AddBackslash(r.handoffFolder) + r.productGuid;
    std::string failure;
    // A handoff file that cannot be written skips everything else. The package is not edited, the
    // installer does not run, and the result text is the creation or write failure.
    if (!WritePropertyHandoffFile(handoff, r, mediaPath, failure)) {
        job.error = true;
        job.resultText = failure;
    } else {
        UpdateProgress(kInstallerProgressText, 100, 100, 0);
        // A patch's summary holds its target products, not a platform: it is left alone.
        if (!r.patch) {
            WritePackageProperties(r.packagePath);
            SetPackagePlatform(r.packagePath, PackagePlatform);
            SetPackageWordCount(r.packagePath);
        }
        // The product state is queried before the run, so `installed` is the state before this
        // job.
        const bool installed =
            msi::MsiQueryProductState(r.productGuid) == msi::INSTALLSTATE_DEFAULT;
        // A cancel that arrived before this point leaves nothing run. `error` stays false, so
        // RunMsiThread reports 0.
        if (!job.cancel) {
            if (!LogFileName.empty()) writeLogSection(job, r.dataFolder, mediaPath, packageFolder);
            msi::MsiSetInternalUI(0x102);
            // The handler receives &job as its context; the job is static and outlives the
            // installer's calls.
            msi::MsiSetExternalUI(
                [](void* context, unsigned type, std::string_view message) {
                    return MsiExternalUiHandler(context, type, message);
                },
                0x7fdf, &job);

            MsiCommandInputs in;
            in.patch = r.patch;
            in.install = r.install;
            in.advertise = r.advertise;
            in.installed = installed;
            // This is only consulted when not advertising. It holds when the product's cache
            // folder contains a folder named "__ad".
            in.advertisedOnly = !r.advertise && DirExistsAnsi(AddBackslash(r.cacheFolder) + "__ad");
            in.allUsers = r.allUsers;
            in.packageQuote = packageQuote;
            in.folderQuote = folderQuote;
            // The installer maps Windows paths itself; host paths reach it with slashes.
            in.targetFolder = PlatformPath(r.targetFolder);
            in.dataFolder = PlatformPath(r.dataFolder);
            in.sourceFolder = PlatformPath(r.sourceFolder);
            in.mediaPath = PlatformPath(mediaPath);
            in.packageFolder = PlatformPath(packageFolder);
            const std::string commandLine = MsiCommandLine(in);
            const std::string package = PlatformPath(r.packagePath);

            unsigned code;
            // For a patch, the source folder is registered both with an empty user name and for
            // the current user before the patch is applied.
            if (r.patch) {
                msi::MsiSourceListAddSource(r.productGuid, "", 0, in.sourceFolder);
                msi::MsiSourceListAddSource(r.productGuid, CurrentUserName(), 0, in.sourceFolder);
                code = msi::MsiApplyPatch(package, "", msi::INSTALLTYPE_DEFAULT, commandLine);
            } else {
                code = msi::MsiInstallProduct(package, commandLine);
            }
            job.status = code;
            // 1641 is treated like reboot-required: the run counts as committed and asks for a
            // restart.
            job.committed = code == msi::ERROR_SUCCESS ||
                            code == msi::ERROR_SUCCESS_REBOOT_REQUIRED || code == 1641;
            if (code == msi::ERROR_SUCCESS_REBOOT_REQUIRED || code == 1641) {
                job.reboot = true;
            } else if (code != msi::ERROR_SUCCESS) {
                job.error = true;
                job.resultText = InstallerErrorText(code);
            }
        }
    }

    // For a failure without text of its own, the installer's last error message is used, else stub
    // message 19.
    if (job.error && job.resultText.empty())
        job.resultText = !job.lastErrorText.empty() ? job.lastErrorText : StubMessage(19);
    job.resultText = CutLoneFinalDot(job.resultText);
    ::unlink(toHostPath(handoff).c_str());
}

} // namespace

// Every outcome field is reset because the static job is reused. The request copy must be in place
// before the thread starts reading it.
MsiResult RunMsiThread(const MsiJobRequest& request) {
    MsiJob& job = currentJob();
    job.request = request;
    job.quiet = false;
    job.caption.clear();
    job.cancel = false;
    job.error = false;
    job.reboot = false;
    job.committed = false;
    job.status = 0;
    job.resultText.clear();
    job.lastErrorText.clear();
    job.firstErrorText.clear();
    // The job's own text replaces what the record held at once: a page on screen never shows a
    // blank status (nor a text of earlier work) before the thread's first report.
    UpdateProgress(kInstallerProgressText, 0, 100, 0);
    // The feed is cleared so the handler starts without the action text or ticks of an earlier
    // job.
    ResetProgressFeed();

    {
        SetInstallerRunning(true);
        // The guard clears the running flag when the block ends, even if RunWorker throws.
        struct Ended {
            ~Ended() { SetInstallerRunning(false); }
        } ended;
        // RunWorker waits for the thread, so the job's fields are final after this block.
        RunWorker([&job](const WorkerThread&) { TMSIThread(job); });
    }

    MsiResult result;
    result.text = job.resultText;
    result.status = job.status;
    // The order of the checks sets precedence. Committed comes first, so a late cancel still gives
    // 1 or 2; cancel comes before error, so a cancelled run that also failed gives 0.
    if (job.committed) {
        // Committed changes stand, whatever cancel came too late to stop them.
        PackageCommitted();
        result.code = job.reboot ? 2 : 1;
    } else if (job.cancel) {
        result.code = 0;
    } else if (job.error) {
        result.code = -1;
        result.firstError = job.firstErrorText;
    } else {
        result.code = job.reboot ? 2 : 1;
    }
    return result;
}

void SetInstallerCancelRequest(bool cancelled) {
    currentJob().cancel = cancelled;
}

bool InstallerCancelRequest() {
    return currentJob().cancel;
}

std::string MsiCommandLine(const MsiCommandInputs& in) {
    // Every piece ends with a blank so the pieces can be joined directly.
    const std::string allUsers = in.allUsers ? "ALLUSERS=1 " : "ALLUSERS=\"\" ";
    const auto quoted = [&](std::string_view name, const std::string& value) {
        // Quotes depend only on folderQuote; the package folder's own flag affects just
        // SOURCELIST.
        return std::string(name) + (in.folderQuote ? "=\"" + value + "\" " : "=" + value + " ");
    };
    std::string sourceList = in.packageFolder + ";" + in.dataFolder;
    // SOURCELIST is quoted as a whole, for example "P;D", when either flag is set.
    if (in.packageQuote || in.folderQuote) sourceList = "\"" + sourceList + "\"";
    const std::string sources = quoted("SRCDIR", in.dataFolder) + "SOURCELIST=" + sourceList + " " +
                                quoted("MEDIAPACKAGEPATH", in.mediaPath) + "REBOOT=R ";

    // A patch line carries no SOURCELIST, MEDIAPACKAGEPATH, REBOOT or ARP properties.
    if (in.patch)
        return "ADDLOCAL=ALL " + allUsers + quoted("SRCDIR", in.sourceFolder) +
               quoted("SRCDIREX", in.sourceFolder);
    // A removal gives, for example, `ALLUSERS="" REMOVE=ALL SRCDIR=D SOURCELIST=P;D
    // MEDIAPACKAGEPATH=M REBOOT=R `.
    if (!in.install) return allUsers + "REMOVE=ALL " + sources;
    std::string first;
    // There are three cases. A new product is added locally or advertised. An advertised-only
    // product is added locally with ADVERTISE cleared. An installed product is reinstalled with
    // mode vomus.
    if (!in.installed)
        first = in.advertise ? "ADVERTISE=ALL " : "ADDLOCAL=ALL ";
    else if (in.advertisedOnly)
        first = "ADDLOCAL=ALL ADVERTISE=\"\" ";
    else
        first = "REINSTALL=ALL REINSTALLMODE=vomus ";
    // ARPINSTALLLOCATION is always quoted, whatever the flags.
    const std::string arp =
        "ARPSYSTEMCOMPONENT=1 ARPNOREMOVE=1 ARPNOMODIFY=1 ARPNOREPAIR=1 ARPINSTALLLOCATION=\"" +
        in.targetFolder + "\" ";
    // Example: a first install for all users without quotes gives `ADDLOCAL=ALL ALLUSERS=1
    // ARPSYSTEMCOMPONENT=1 ... ARPINSTALLLOCATION="T" SRCDIR=D SOURCELIST=P;D MEDIAPACKAGEPATH=M
    // REBOOT=R `.
    return first + allUsers + arp + sources;
}

bool IsMsiReservedProperty(std::string_view name) {
    // The set is built once, on first use. The list is split at single blanks and each entry
    // upper-cased, so "MediaSourceDir" matches any case.
    static const std::set<std::string> names = [] {
        std::set<std::string> set;
        size_t start = 0;
        while (start < kReservedProperties.size()) {
            size_t end = kReservedProperties.find(' ', start);
            if (end == std::string_view::npos) end = kReservedProperties.size();
            set.insert(upperCase(kReservedProperties.substr(start, end - start)));
            start = end + 1;
        }
        return set;
    }();
    return names.count(upperCase(name)) != 0;
}

// Each entry is three CRLF lines: the name, the expanded value and "$ex". Folder entries come
// first, then the properties, then the variables that are not reserved names.
bool WritePropertyHandoffFile(const std::string& path, const MsiJobRequest& request,
                              const std::string& mediaPath, std::string& error) {
    std::string text;
    const auto triple = [&text](std::string_view name, std::string_view value) {
        text.append(name).append("\r\n");
        text.append(ExpandPath(value)).append("\r\n");
        text.append("$ex\r\n");
    };
    // A patch names its source folder twice; a package names the data folder and the media path.
    if (request.patch) {
        triple("SourceDir", request.sourceFolder);
        triple("SRCDIREX", request.sourceFolder);
    } else {
        triple("SourceDir", request.dataFolder);
        triple("MEDIAPACKAGEPATH", mediaPath);
    }
    const std::vector<std::string> properties = parseCommaText(request.propertiesText);
    for (size_t i = 0; i + 1 < properties.size(); i += 2)
        triple(properties[i], properties[i + 1]);
    const std::vector<std::string> variables = parseCommaText(request.variablesText);
    for (size_t i = 0; i + 1 < variables.size(); i += 2)
        if (!IsMsiReservedProperty(variables[i])) triple(variables[i], variables[i + 1]);

    // The folder is the run's own: an entry left there is ours to replace. The new file is
    // made exclusively and never through a link.
    const std::string host = toHostPath(path).string();
    ::unlink(host.c_str());
    // O_EXCL fails if an entry exists, which is why the unlink comes first. O_NOFOLLOW refuses a
    // final symbolic link, and mode 0600 limits the file to its owner.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "Cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried. Short writes advance `done` and loop until all text is
        // written.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write also counts as failure, and the partial file is removed.
        if (n <= 0) {
            error = "Cannot write " + path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(host.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

std::string MediaPathOf(std::string_view dataFolder) {
    // For example, "D:\data\" loses its backslash, gives the parent "D:\", then loses the drive,
    // leaving "\". A parent without "X:" keeps its full text.
    std::string parent = ExtractFilePath(RemoveBackslash(dataFolder));
    if (parent.size() >= 2 && parent[1] == ':') parent.erase(0, 2);
    return parent;
}

std::string InstallerErrorText(unsigned code) {
    std::string text = msi::statusText(code);
    // Trailing characters below '!' (blanks and control characters) and dots are stripped in any
    // mix, so "Failed. \r\n" gives "Failed".
    while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.'))
        text.pop_back();
    return text;
}

std::string CutLoneFinalDot(std::string text) {
    // Only a text whose first dot is also its last character changes: "Done." becomes "Done", but
    // "v1.2 failed." keeps both dots.
    const size_t dot = text.find('.');
    if (dot != std::string::npos && dot + 1 == text.size()) text.pop_back();
    return text;
}

std::string CurrentUserName() {
    try {
        const std::string domain = GetAccountName(false);
        const std::string user = GetAccountName(true);
        // An empty user name, or any exception, gives an empty result rather than a bare domain.
        return user.empty() ? std::string() : domain + "\\" + user;
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kst
