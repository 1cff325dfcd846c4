/*
 * yox: read and write INTERLIS 2.2 and 2.3 XML transfer files (XTF) and hold their
 * contents in an in-memory object model.
 *
 * Conventions that hold for every function below:
 *
 *  - Handles (yox_file, yox_basket, yox_object, yox_iterator) are opaque pointers to
 *    reference-counted records. Every handle a function returns carries one reference
 *    for the caller, who gives it back exactly once with yox_close, yox_releasebasket,
 *    yox_releaseobject or yox_releaseiterator. Handles passed as arguments are borrowed:
 *    the callee takes its own reference when it keeps the record.
 *  - Ownership runs one way only: a file holds its baskets and its model basket, a basket
 *    holds its objects, an object holds the objects in its attribute values, an iterator
 *    holds what it walks. Releasing a handle never invalidates another handle.
 *  - Absent means NULL or 0, both ways: a getter returns NULL for an absent text or handle
 *    and 0 for an absent count; setting a text to NULL makes it absent. A lookup that
 *    finds nothing returns NULL without reporting an error. Indexes count from 0.
 *  - Misuse never crashes: a NULL handle, a NULL name or an index out of range gives the
 *    absent result (NULL, 0, no change) and leaves the record intact.
 *  - Text crosses the interface as zero-terminated UTF-8, whatever the process locale.
 *    Text results that belong to a record stay valid until that value is set again or
 *    the record is destroyed; do not free them. Functions whose results live elsewhere
 *    say so.
 *  - Every function that takes a name (attribute, type or topic name) registers it in the
 *    process-wide tag registry, also when it only reads.
 *  - Problems are reported as error objects to the error listener (see yox_seterrlistener),
 *    never as return codes, except the few result codes below.
 *
 * Threads: the library may be used from several threads at once, as long as each file,
 * basket, object and iterator is used by one thread at a time (hand a record to another
 * thread only with the synchronization any shared data needs). Records that the library
 * itself shares are safe: a model basket set on files that other threads read or save
 * (as long as nobody changes it), the error list, the tag registry. The error listener
 * and the progress callback are process-wide and are called in the thread that found the
 * problem or reads/saves, so from several threads at once when several are busy: they
 * must be thread-safe themselves. yox_init and yox_end are process-wide: call them when no
 * other call of the library runs (typically at the start and end of the program).
 *
 * Call yox_init first and yox_end last. yox_settmpdir, yox_gettmpnam, yox_searchenv and
 * yox_fileexists need neither.
 */
#ifndef YOX_H
#define YOX_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(YOX_BUILDING) && defined(__GNUC__)
#define YOX_API __attribute__((visibility("default")))
#else
#define YOX_API
#endif

typedef struct yox_file_ *yox_file;
typedef struct yox_basket_ *yox_basket;
typedef struct yox_object_ *yox_object;
typedef struct yox_iterator_ *yox_iterator;
typedef struct yox_stream_ *yox_stream;
typedef struct yox_writer_ *yox_writer;

/* An error listener receives every error object the library issues. The handle is
 * borrowed: it is valid during the call (the error list keeps the object until
 * yox_clearerrors or yox_end). The listener runs in the thread and inside the library
 * call that found the problem and may call back into the library. With several threads
 * it may run in several of them at once. */
typedef void (*yox_listener)(yox_object error);

/* Operation codes of objects (incremental transfer). */
#define YOX_OP_INSERT 0
#define YOX_OP_UPDATE 1
#define YOX_OP_DELETE 2

/* Consistency codes of objects and baskets. On a POLYLINE or MULTISURFACE value the code
 * YOX_CONSISTENCY_INCOMPLETE also means "clipped". */
#define YOX_CONSISTENCY_COMPLETE 0
#define YOX_CONSISTENCY_INCOMPLETE 1
#define YOX_CONSISTENCY_INCONSISTENT 2
#define YOX_CONSISTENCY_ADAPTED 3

/* Basket kinds. */
#define YOX_KIND_FULL 0
#define YOX_KIND_UPDATE 1
#define YOX_KIND_INITIAL 2

/* Flags of yox_open. */
#define YOX_OPEN_ALLOW_MISSING 1 /* a missing file gives a new, empty file record */
#define YOX_OPEN_SKIP_READ 2     /* an existing file is not read */

/* Kinds of parse errors (attribute "kind" of yoxerr04.errors.XmlParseError). */
#define YOX_PARSEERR_XML 0     /* "XmlParser": reported by the XML parser */
#define YOX_PARSEERR_MISSING 1 /* "Missing": a required XML attribute is missing */
#define YOX_PARSEERR_INVALID 2 /* "Invalid": an XML attribute has a wrong value */
#define YOX_PARSEERR_OTHER 3   /* "Other" */

/* Result codes. */
#define YOX_OK 0
#define YOX_ERR_READ (-29001)    /* reading could not start or the XML library failed */
#define YOX_ERR_NOMODEL (-29003) /* yox_save of a file without a model basket */
/* yox_save could not write the file; the old file is left as it was */
#define YOX_ERR_WRITE (-29004)
/* a setter was given a value it does not take (reported); nothing was changed */
#define YOX_ERR_VALUE (-29005)
/* yox_validate could not finish (memory ran out; reported) */
#define YOX_ERR_VALIDATE (-29006)

/* ---------------------------------------------------------------------------------
 * Library start and end, file-system services
 * --------------------------------------------------------------------------------- */

/* Starts the library (and the XML library). A failure is reported to the error listener;
 * the function itself always returns. */
YOX_API void yox_init(void);

/* Ends the library: destroys the tag registry, drops the error list (error objects no
 * caller holds are destroyed) and stops the XML library. The error listener, the error
 * counter and the temporary directory are kept. yox_init may be called again afterwards.
 * Release every handle before calling it, and call it when no other thread is inside the
 * library (the same holds for yox_init). */
YOX_API void yox_end(void);

/* Sets the directory for temporary names (a copy is kept); NULL removes it. */
YOX_API void yox_settmpdir(const char *dir);

/* Makes a new temporary file name "DIR/yoxNNNN" that names no existing file at the time
 * of the call. DIR is $TMPDIR when it is an existing directory, else the directory of
 * yox_settmpdir when it exists, else /tmp. No file is created: whoever creates it must
 * create it exclusively. Returns a string owned by the caller (free it with free()), or
 * NULL when no name can be made. */
YOX_API char *yox_gettmpnam(void);

/* Looks a file up: when `name` exists relative to the current directory, its absolute
 * path; otherwise the first DIR/name that exists for the directories of the environment
 * variable `var` (separated by ':'). Returns a buffer of 260 bytes of the calling thread,
 * valid until the next call of yox_searchenv in the same thread, or NULL when nothing was
 * found. */
YOX_API const char *yox_searchenv(const char *name, const char *var);

/* Returns 1 when the path names an existing entry (a directory too), else 0. */
YOX_API int yox_fileexists(const char *path);

/* ---------------------------------------------------------------------------------
 * Errors and listeners
 *
 * Error objects are ordinary objects. Tags and attributes (all texts):
 *   "yoxerr04.errors.Error"          message
 *   "yoxerr04.errors.SemanticError"  message, bid, oid (oid only when given)
 *   "yoxerr04.errors.XmlParseError"  message, kind ("XmlParser", "Missing", "Invalid",
 *                                    "Other"), line, col
 * Each gets as its oid the decimal value of a process-wide counter (0, 1, 2, ...), which
 * neither yox_clearerrors nor yox_end resets. Every error object is kept in the error
 * list until yox_clearerrors or yox_end (about 0.4 KB each): a program that runs long and
 * reports many errors should clear the list once it has dealt with them.
 * --------------------------------------------------------------------------------- */

/* Issues an "yoxerr04.errors.Error" with the message. */
YOX_API void yox_issueerr(const char *message);

/* Issues an "yoxerr04.errors.SemanticError"; `objectOid` may be NULL. */
YOX_API void yox_issuesemerr(const char *message, const char *basketOid, const char *objectOid);

/* Issues an "yoxerr04.errors.XmlParseError" with a kind code (YOX_PARSEERR_*), line and
 * column. */
YOX_API void yox_issueparserr(const char *message, int kind, int line, int col);

/* Appends a caller-made, tagged error object to the error list (the list takes its own
 * reference; the caller keeps its own) and hands it to the listener. The object is not
 * changed and takes no number. An untagged object is refused and reported. */
YOX_API void yox_issueanyerr(yox_object error);

/* Drops the error objects the error list holds: those no caller holds are destroyed; an
 * error object the caller still holds (one it made and issued with yox_issueanyerr, or
 * holds as a value of another object) stays valid. Error objects issued afterwards are
 * kept again; the counter keeps counting. May be called from any thread, also while
 * others issue errors. */
YOX_API void yox_clearerrors(void);

/* Installs a listener (NULL: errors are only kept in the error list) and returns the one
 * that was current before. Initially yox_stderrlistener. */
YOX_API yox_listener yox_seterrlistener(yox_listener listener);

/* The default listener: writes the error to standard error, one line:
 *   Error:          message
 *   XmlParseError:  kind, line, col: message
 *   SemanticError:  basket BID[, object OID]: message
 *                   (with severity "warning": "warning: " message)
 *   other tags:     "ERROR: " tag, then one line "id, name" per attribute. */
YOX_API void yox_stderrlistener(yox_object error);

/* ---------------------------------------------------------------------------------
 * Progress (for long reads and saves)
 * --------------------------------------------------------------------------------- */

/* Called during yox_open (reading) and yox_save (writing) of a file, about once per MiB:
 * `done` is the bytes read or written so far, `total` the size of the file being read, or
 * -1 while saving (the size is not known before the end), `writing` is 0 while reading and
 * 1 while saving. A read ends with a call where done equals total. It must not call the
 * library. `user` is the pointer given to yox_setprogress. It is called in the thread that
 * reads or saves, so from several threads at once when several read or save. */
typedef void (*yox_progress)(long long done, long long total, int writing, void *user);

/* Installs a progress callback (NULL removes it). It changes nothing else in what the
 * library does. */
YOX_API void yox_setprogress(yox_progress progress, void *user);

/* ---------------------------------------------------------------------------------
 * Transfer files
 * --------------------------------------------------------------------------------- */

/* Opens a transfer file. When the path exists it is read completely (unless
 * YOX_OPEN_SKIP_READ): header and every basket with its objects. Problems while reading
 * are reported to the listener, and the file keeps what was read before them. A missing
 * path is reported and gives NULL, unless YOX_OPEN_ALLOW_MISSING: then an empty file
 * record for that path. `model` may be NULL and has no effect on reading. Returns a new
 * reference (give it back with yox_close) or NULL. The file has no model basket until
 * yox_setmodel.
 * When memory runs out while reading (or a problem cannot be reported for lack of it),
 * what was read is dropped, "out of memory while reading 'PATH'" is reported from memory
 * set aside for it, and the result is NULL: a file that is returned holds everything
 * the reader took from the document. */
YOX_API yox_file yox_open(const char *filename, int flags, const char *model);

/* Tells whether yox_open read the whole document: YOX_OK when it did (problems with
 * single values may have been reported; the file holds everything else), YOX_ERR_READ
 * when reading could not start, stopped at an XML error or was refused, so that the file
 * holds only part of the document or nothing. YOX_OK for a file that was not read
 * (YOX_OPEN_SKIP_READ, a new file); YOX_ERR_READ for NULL. A program that writes what it
 * read should not write a file whose result is YOX_ERR_READ. */
YOX_API int yox_getreadresult(yox_file file);

/* Writes the whole file to its path, attributes in the order of its model basket.
 * Returns 0 when written (also when problems with single values were reported),
 * YOX_ERR_NOMODEL without a model (nothing written), YOX_ERR_WRITE when the file cannot
 * be written (the existing file is left unchanged; also for a NULL file).
 *
 * What cannot be written so that it reads back is left out and reported, once per class
 * and attribute with a count: attributes the model does not list for their class,
 * incomplete lines and surfaces, values of other kinds among structure values, the TID of
 * a structure value, names that are not XML names. Objects of a class the model does not
 * list are written in their own attribute order and reported once per class.
 *
 * The new content is written to a temporary file ".NAME.yox-XXXXXX" beside the target
 * NAME (NAME cut to its first 243 bytes, whole UTF-8 characters; XXXXXX six random
 * letters and digits), created exclusively, synced, and renamed over the target at the
 * end. A temporary file is left behind only when the process dies during the save. The
 * target keeps what the file system says about it:
 *  - a target the caller may not write (say, mode 0444) is refused with YOX_ERR_WRITE and
 *    "cannot write file 'PATH': Permission denied", as writing it in place would be;
 *  - its permission bits are kept, and its owner and group where the process may set
 *    them (the owner only for a privileged process, the group for one of its groups);
 *  - a symbolic link stays a link: the file it points to gets the new content;
 *  - a target with other hard links keeps them: the finished temporary file is copied
 *    into the target (space for it is reserved first) and then removed. Should that copy
 *    fail part way (an I/O error), the target is incomplete and the temporary file, which
 *    holds the whole new content, is kept; both are reported;
 *  - a device or pipe (say /dev/stdout) is written in place.
 * When memory runs out while saving, or a problem cannot be reported for lack of it, the
 * save fails: "out of memory while saving 'PATH'" is reported from memory set aside for
 * it, the temporary file is removed, the old file stays, and the result is
 * YOX_ERR_WRITE. */
YOX_API int yox_save(yox_file file);

/* Writes the whole file to `path` instead of its own path, with everything yox_save
 * guarantees (model order, what is left out and reported, the temporary file renamed over
 * the target, the target's permissions and links kept). The file keeps its own path.
 * Returns what yox_save returns; YOX_ERR_WRITE for a NULL file or path. */
YOX_API int yox_saveas(yox_file file, const char *path);

/* Gives back the caller's reference to a file. Closing does not save. */
YOX_API void yox_close(yox_file file);

/* Returns the model basket with a new reference, or NULL when the file has none. */
YOX_API yox_basket yox_getmodel(yox_file file);

/* Sets the model basket (the file takes its own reference; the caller keeps its own);
 * NULL removes it. */
YOX_API void yox_setmodel(yox_file file, yox_basket model);

/* Returns a new iterator over the file's baskets (give it back with
 * yox_releaseiterator). It keeps the file alive. */
YOX_API yox_iterator yox_iteratorbasket(yox_file file);

/* Returns the next basket with a new reference, or NULL at the end. A basket appended
 * after the end was reached is delivered by a later call. */
YOX_API yox_basket yox_nextbasket(yox_iterator iterator);

/* Returns the first basket whose BID equals `oid` (NULL finds the first basket without
 * or with an empty BID), with a new reference, or NULL. */
YOX_API yox_basket yox_getbasket(yox_file file, const char *oid);

/* Appends a new, empty basket to the file and returns it with a new reference. */
YOX_API yox_basket yox_newbasket(yox_file file);

/* Header texts. Results belong to the file: valid until the value is set again or the
 * file is destroyed. The version is the header's VERSION as read ("2.2", "2.3", or what
 * a damaged file says), or as yox_setheadversion set it; NULL for a new file. */
YOX_API const char *yox_getheadversion(yox_file file);

/* Sets the transfer format the file is written in: "2.2" (XTF 2.2: identifiers written
 * with a leading x, references into other baskets as EXTREF) or "2.3" (XTF 2.3: the 2.3
 * namespace, a MODELS list, identifiers as they are, REF with BID, link objects without
 * identifier written without TID). A read file has the format of its namespace (a file in
 * the 2.2 namespace whose header says VERSION="2.3" is XTF 2.2); a new file is XTF 2.2.
 * Any other value (NULL too) is refused: "yox_setheadversion: the version must be \"2.2\"
 * or \"2.3\", not 'VALUE'" is reported, nothing changes and the result is YOX_ERR_VALUE;
 * YOX_OK otherwise, YOX_ERR_VALUE for a NULL file (not reported). */
YOX_API int yox_setheadversion(yox_file file, const char *version);

/* The transfer format the file is written in: "2.2" or "2.3" (a static text; NULL for
 * NULL). Unlike yox_getheadversion, a file in the 2.2 namespace with VERSION="2.3" gives
 * "2.2". */
YOX_API const char *yox_getheadformat(yox_file file);

/* The MODELS list of an XTF 2.3 header: one entry per MODEL, in the order read or added,
 * with its NAME, VERSION and URI (NULL when the file did not give it). Texts belong to the
 * file: valid until the list is changed or the file is destroyed. XTF 2.2 output has no
 * list; a file in the 2.2 namespace that carries one keeps it as read. When an XTF 2.3
 * file with an empty list is saved, the writer lists the model of every basket's topic,
 * with the version and URI (the AT clause) its model basket gives (none: empty texts);
 * a writer (yox_writeropen), which writes the header before any basket, lists every model
 * of its model basket but the predefined INTERLIS. */
YOX_API int yox_getheadmodelcount(yox_file file);
YOX_API const char *yox_getheadmodelname(yox_file file, int index);
YOX_API const char *yox_getheadmodelversion(yox_file file, int index);
YOX_API const char *yox_getheadmodeluri(yox_file file, int index);
/* Appends an entry (copies are kept); NULL `name` changes nothing, NULL version or uri
 * are absent (written as empty texts). */
YOX_API void yox_addheadmodel(yox_file file, const char *name, const char *version,
                              const char *uri);
/* Empties the list. */
YOX_API void yox_clearheadmodels(yox_file file);

/* The ALIAS and OIDSPACES elements of an XTF 2.3 header: their content (the XML between
 * the start and end tag) as it was read, NULL when the file has none; XTF 2.2 files skip
 * both (a 2.2 file is written with an empty ALIAS). Setting NULL removes one. They are
 * written to XTF 2.3 files only, after MODELS, as they are: content that is not
 * well-formed XML (with every prefix bound in it) is not written, and "the ALIAS of the
 * header is not well-formed XML content: not written" (OIDSPACES likewise) is reported.
 * Results belong to the file: valid until set again or the file is destroyed. */
YOX_API const char *yox_getheadalias(yox_file file);
YOX_API void yox_setheadalias(yox_file file, const char *content);
YOX_API const char *yox_getheadoidspaces(yox_file file);
YOX_API void yox_setheadoidspaces(yox_file file, const char *content);
YOX_API const char *yox_getheadsender(yox_file file);
YOX_API void yox_setheadsender(yox_file file, const char *sender);
YOX_API const char *yox_getheadcomment(yox_file file);
YOX_API void yox_setheadcomment(yox_file file, const char *comment);

/* ---------------------------------------------------------------------------------
 * Streaming: files larger than memory
 *
 * A stream reads a transfer file one object at a time and a writer writes one one object
 * at a time, so that memory holds the objects the caller holds, never the whole file.
 *
 * Reading is a pull interface, in two levels like yox_nextbasket and yox_nextobject: the
 * caller asks for the next basket, then for the objects of that basket one by one. Pulling
 * fits both C (no callback context to thread through, the caller's loop decides when to
 * stop, and handles stay ordinary reference-counted records) and Java (an Iterator with
 * hasNext/next over a Closeable), where a callback would run Java code inside the
 * parser. The parse runs only as far as the caller asks: each call reads on until the
 * next basket or object is complete.
 *
 * Each basket and object is handed out once, with a new reference; the stream keeps
 * nothing of an object after handing it out (only the basket being read, without its
 * objects: yox_streambasket), so an object lives as long as the caller holds it, and
 * memory stays bounded by the largest object (plus what the caller holds). The errors
 * are those yox_open reports for the same file, with the same messages, lines and
 * columns, in the same order; they are reported when the stream reads past their place.
 *
 * What a stream cannot give: baskets do not hold their objects (yox_iteratorobject on a
 * streamed basket finds none, yox_getobject nothing), there is no file record (no model,
 * no yox_save of it: write with a writer), and a file is read once, front to back. The
 * reader resolves no references at the end of a file (yox_open does not either), so a
 * stream loses nothing there. A stream is used by one thread at a time.
 * --------------------------------------------------------------------------------- */

/* Opens a transfer file for streaming. A missing path is reported ("File 'PATH' doesn't
 * exist") and gives NULL, as does NULL or memory running out ("out of memory while
 * reading 'PATH'"). A file that cannot be opened or is not a transfer file gives a
 * stream that reports why at its first read and delivers nothing. Returns a stream owned
 * by the caller, given back with yox_streamclose. */
YOX_API yox_stream yox_streamopen(const char *filename);

/* Reads on to the start of the next basket and returns it with a new reference: its tag,
 * BID, codes, line and column, but no objects. The objects of the current basket the
 * caller did not take are read (their problems reported) and dropped. NULL at the end of
 * the document, when reading stopped (yox_streamreadresult tells which) and for NULL. */
YOX_API yox_basket yox_streamnextbasket(yox_stream stream);

/* Reads on until the next object of the current basket is complete and returns it with a
 * new reference; the stream keeps nothing of it. NULL at the end of the current basket
 * (call yox_streamnextbasket for the next one), before the first basket, at the end,
 * when reading stopped, and for NULL. */
YOX_API yox_object yox_streamnext(yox_stream stream);

/* The basket being read (the one yox_streamnextbasket returned last) with a new
 * reference; NULL before the first basket and after the end. */
YOX_API yox_basket yox_streambasket(yox_stream stream);

/* Header texts, NULL until the stream read them (the header precedes the baskets: they
 * are read once yox_streamnextbasket returned the first basket or NULL). Results belong
 * to the stream: valid until yox_streamclose. */
YOX_API const char *yox_streamheadversion(yox_stream stream);
YOX_API const char *yox_streamheadsender(yox_stream stream);
YOX_API const char *yox_streamheadcomment(yox_stream stream);

/* A new file record (give it back with yox_close) holding a copy of the header the
 * stream read so far: format, version, sender, comment and MODELS list, no path, no
 * baskets, no model. Meant for yox_writeropenhead, so that a copy keeps the header. NULL
 * for NULL. */
YOX_API yox_file yox_streamhead(yox_stream stream);

/* The read result as yox_getreadresult gives it for yox_open of the same file: YOX_OK
 * once the stream went through the whole document, YOX_ERR_READ when reading could not
 * start, stopped at an XML error or was refused, or when memory ran out. Also
 * YOX_ERR_READ while the end of the document was not reached yet, and for NULL. */
YOX_API int yox_streamreadresult(yox_stream stream);

/* Closes the stream (and the file); what was not read is not read. Handles taken from
 * the stream stay valid. NULL is ignored. */
YOX_API void yox_streamclose(yox_stream stream);

/* Starts writing the transfer file `filename`: the header with `sender` and `comment`
 * (either may be NULL), then what the calls below give, with the attribute order of the
 * model basket `model` (the writer takes its own reference). The output is the bytes
 * yox_save writes for a file with the same header, baskets and objects, and it replaces
 * the target the same way: written to a temporary file ".NAME.yox-XXXXXX" beside it and
 * renamed over it by yox_writerclose (with the same handling of permissions, links and
 * devices), so that the target is never half written. Returns a writer owned by the
 * caller (given back by yox_writerclose or yox_writerabort), or NULL: without a model
 * ("model required to save data"), when the target cannot be written ("cannot write file
 * 'PATH': REASON"), for a NULL filename, when memory runs out. */
YOX_API yox_writer yox_writeropen(const char *filename, yox_basket model, const char *sender,
                                  const char *comment);

/* As yox_writeropen, with the header of the file record `header` (borrowed; its format
 * set by yox_setheadversion or read, its version, sender, comment and MODELS list are
 * copied): an XTF 2.3 header gives an XTF 2.3 file, as yox_save of that file would write
 * it. NULL `header`: as yox_writeropen without sender and comment. */
YOX_API yox_writer yox_writeropenhead(const char *filename, yox_basket model, yox_file header);

/* Ends the basket being written, if any, and starts a new one with the topic `topic`, the
 * BID `bid` (may be NULL) and a consistency code. A basket without topic or with a name
 * that is not an XML name is reported as yox_save reports it and not written, and neither
 * are the objects given for it. Returns YOX_OK, or YOX_ERR_WRITE for NULL and for a
 * writer that failed (its target will not be written). */
YOX_API int yox_writerbasket(yox_writer writer, const char *topic, const char *bid,
                             int consistency);

/* As yox_writerbasket with everything yox_save writes of the basket `basket` (tag, BID,
 * consistency, kind, topics, start and end state); its objects are not written. The
 * basket is borrowed. */
YOX_API int yox_writerbasketof(yox_writer writer, yox_basket basket);

/* Writes the object (borrowed, not kept) into the basket being written, with its
 * attributes in model order and its values as yox_save writes them; problems are
 * reported as by yox_save, the counted ones at yox_writerclose. Returns YOX_OK (also
 * when problems with single values were reported), YOX_ERR_WRITE before the first basket,
 * for NULL and for a writer that failed. */
YOX_API int yox_writerobject(yox_writer writer, yox_object object);

/* Ends the document, reports what was left out (as yox_save does) and puts the file in
 * place of the target. Returns YOX_OK, or YOX_ERR_WRITE (reported; the target is left as
 * it was) when anything failed, also an earlier call, and for NULL. The writer is given
 * back in every case. */
YOX_API int yox_writerclose(yox_writer writer);

/* Gives the writer back without writing the target: the temporary file is removed and
 * the target is left as it was. NULL is ignored. */
YOX_API void yox_writerabort(yox_writer writer);

/* ---------------------------------------------------------------------------------
 * Model compilation
 * --------------------------------------------------------------------------------- */

/* Compiles INTERLIS models with the model compiler qarv.jar (or takes the model from the
 * cache of compiled models, below), run as
 * "java -jar JAR --without-warnings -oYOX ARGS..." with the first java launcher in an
 * absolute directory of PATH ("cannot start java: No such file or directory" when none),
 * with "-XX:SharedArchiveFile=DIR/qarv.jsa -XX:TieredStopAtLevel=1" before "-jar" when the
 * class-data archive qarv.jsa lies beside the jar in DIR (the build makes one, for a faster
 * start; a JVM passes over silently an archive that does not fit it or the jar):
 * the arguments (model files and compiler options such as "--modeldir", "DIR") are passed
 * on unchanged. Returns the model basket with a new reference (use it with yox_setmodel,
 * give it back with yox_releasebasket), or NULL when the compilation failed (reported).
 *  - The jar is the file the environment variable YOX_QARV_JAR names (when it is set and
 *    not empty), else the first qarv.jar in an absolute directory of PATH; the current
 *    directory is never searched. None: "qarv.jar not found".
 *  - The compiler gets standard input from /dev/null and no descriptor of the caller but
 *    its output file and a pipe for its standard error; it runs in a process group of its
 *    own. It is started without running code of this process between fork and exec, so
 *    other threads of the caller (a JVM, for example) cannot disturb it.
 *  - Its output file is "DIR/.yox-compile-XXXXXX" (DIR as for yox_gettmpnam), readable only
 *    by its owner and removed before the call returns; only a process killed during the
 *    call leaves one behind.
 *  - Each line the compiler writes to standard error ("file:line:col: message") is issued
 *    as one error, at most 1000 of them (then "model compilation: N more lines of compiler
 *    messages left out"); nothing of it is printed besides.
 *  - Only exit status 0 gives a model, and only when the first basket of its output is a
 *    "yox04.metamodel" basket. Otherwise, after the compiler's messages: "model compilation
 *    failed: the compiler exited with status N" ("... was ended by signal N", "... gave no
 *    model", "... the compiler's output is not a yox04 meta-model (its first basket is
 *    'TAG')").
 *  - A compilation takes at most YOX_COMPILE_TIMEOUT seconds (a positive number, fractions
 *    allowed; default 300); then the compiler's process group is killed: "model
 *    compilation timed out after N s".
 *  - Out of memory: "out of memory while compiling 'FILE'" (FILE the first argument),
 *    reported from memory set aside for it; NULL.
 *  - A compilation that gave a model is kept in the cache directory: YOX_CACHE_DIR (an
 *    absolute path; a relative one turns the cache off) when it is set and not empty, else
 *    $XDG_CACHE_HOME/yox when XDG_CACHE_HOME is absolute, else $HOME/.cache/yox. YOX_NO_CACHE
 *    set to anything but "" or "0" turns the cache off. A later call with the same jar (path
 *    and file identity), working directory, arguments and JVM-related environment
 *    (JAVA_TOOL_OPTIONS, JDK_JAVA_OPTIONS, _JAVA_OPTIONS, LC_ALL, LC_CTYPE, LANG) is served from
 *    the cache, without starting java, when every model file the compiler read has the same
 *    content (SHA-256) and every directory it searched the same list of .ili files; it gives an
 *    equal model and issues the compiler's messages exactly as the compilation did. The
 *    compiler is asked for that list with the environment variable QARV_READ_LIST; a compiler
 *    that gives no complete list has its result not kept. The directory and its missing
 *    parents are made with mode 0700; one not owned by the user or writable by others is not
 *    used. Entries are written to a temporary file there and renamed, so that concurrent
 *    processes never see half an entry; a damaged entry (each ends with its own SHA-256) is
 *    ignored and written anew. A cache that cannot be used or written is passed over silently:
 *    it never fails a compilation. */
YOX_API yox_basket yox_compileIli(int argc, const char *const *argv);

/* ---------------------------------------------------------------------------------
 * Checking data against its model
 * --------------------------------------------------------------------------------- */

/* Checks the file's baskets and objects against its model basket (yox_setmodel) and
 * reports every problem found as a "yoxerr04.errors.SemanticError" to the listener, one
 * per problem. Besides message, bid and oid (the basket's BID and the object's TID; oid
 * absent for a problem of the basket itself or of an object without TID) the error object
 * carries the texts "problem" (the message without the object's class and TID in front),
 * "file" (the file's path), "class" (the object's class), and "line" and "col" (where the
 * object, or the structure value concerned, starts in the file; absent for objects that
 * were not read). Messages name the object, the attribute or role, what was found and what
 * the model expects, e.g.
 *   "M.T.Tree 17, attribute Kind->Ref: REF w9: no object w9 in the files checked".
 * What is checked: that each basket's topic is in the model and each BID is unique; each
 * object's class is a class or association of the basket's topic or of a topic it
 * extends, not abstract, not a structure, and not an association whose links are
 * elements of its partners; classes have a TID, TIDs are identifiers and unique (within a
 * basket for XTF 2.2, within all baskets for XTF 2.3, where no TID equals a BID either)
 * and of the OID type that OID AS declares for the class (the nearest along its EXTENDS
 * chain; NO OID: any) or else for its topic (UUIDOID, STANDARDOID, I32OID, OID TEXT*n,
 * numeric OIDs; link objects only for associations with OID);
 * elements are attributes or roles of the class, in the model's order, a single value at
 * most once; MANDATORY attributes and every role of a link object are present; structure
 * values are of the attribute's structure or an extension of it, not abstract, one unless
 * BAG or LIST, and within the BAG or LIST cardinality, and are checked like objects;
 * references name an object of the files checked (without BID in the same basket, with
 * BID in that basket), of the target class or an extension of it, in another basket only
 * for EXTERNAL roles and references; the attributes of an embedded link (the element
 * inside its reference, named by the association or an extension of it) like a structure
 * value, roles not allowed there; role cardinalities, counting embedded links and
 * link objects; no second link between the same two objects for an association without
 * OID; with the resolved types of the model basket, every value against its type:
 * TEXT and MTEXT length (in characters) and line breaks, NAME, URI, numbers (rounded to the
 * range's decimals, then compared), enumeration values, BOOLEAN, XMLDate, XMLDateTime and
 * XMLTime (calendar dates of 1582 .. 2999) and their ranges, FORMAT types part by part, OID
 * values (UUID, STANDARDOID, I32OID, OID TEXT, numeric OIDs), COORD dimension and axis
 * ranges, lines (at least two points, ARC only where the line form allows it, no point
 * repeating the one before it, vertices in range) and surfaces (each boundary's polylines
 * joined end to start, boundaries closed, at least three distinct points); and UNIQUE
 * constraints without WHERE (across all baskets checked; LOCAL ones within each object;
 * objects with an undefined key part are left out) and EXISTENCE CONSTRAINTs (the value
 * found among the objects of the required classes in all baskets checked).
 * Constraints it does not evaluate (MANDATORY, SET and plausibility constraints, UNIQUE
 * with WHERE, a UNIQUE or EXISTENCE path that is not of attribute and structure names) are
 * named once per call each, when the files hold objects or structure values of the
 * constraint's class or an extension of it: as a "yoxerr04.errors.SemanticError" with
 * `severity` "warning" (no bid; `class` the constraint's class; `message` "CLASS,
 * constraint N (MANDATORY CONSTRAINT ...): not checked: ..."). Warnings are not problems:
 * the count leaves them out. Problems have no `severity` attribute.
 * Returns the number of problems reported (0: the file is valid), YOX_ERR_NOMODEL when the
 * file has no model basket or is NULL (nothing reported), YOX_ERR_VALIDATE when the check
 * could not finish (memory ran out; reported). The file is not changed. */
YOX_API int yox_validate(yox_file file);

/* yox_validate for several files checked as one transfer: references between them
 * resolve (by BID), BIDs are unique among all of them, and TIDs among all XTF 2.3 baskets.
 * The model is the model basket of the first file that has one. NULL entries are passed
 * over. Returns what yox_validate returns; YOX_ERR_NOMODEL for a NULL array, a count below
 * 1 or no model. */
YOX_API int yox_validatefiles(const yox_file *files, int count);

/* ---------------------------------------------------------------------------------
 * Baskets
 * --------------------------------------------------------------------------------- */

/* Gives back the caller's reference; returns 0. */
YOX_API int yox_releasebasket(yox_basket basket);

/* Basket identifier (BID). The result belongs to the basket: valid until it is set again
 * or the basket is destroyed. */
YOX_API const char *yox_getbasketoid(yox_basket basket);
YOX_API void yox_setbasketoid(yox_basket basket, const char *oid);

YOX_API int yox_getbasketconsistency(yox_basket basket);
YOX_API void yox_setbasketconsistency(yox_basket basket, int consistency);

/* Topic name, e.g. "Model.Topic"; NULL when the basket has no tag. Belongs to the
 * basket: valid until the tag is set again or the basket is destroyed. Setting NULL leaves
 * the tag unchanged. */
YOX_API const char *yox_getbaskettag(yox_basket basket);
YOX_API void yox_setbaskettag(yox_basket basket, const char *topic);

/* Kind of transfer (YOX_KIND_*, KIND): YOX_KIND_FULL unless read or set otherwise. A
 * code other than the three is refused: "yox_setbasketkind: the kind must be
 * YOX_KIND_FULL, YOX_KIND_UPDATE or YOX_KIND_INITIAL, not N" is reported, nothing changes
 * and the result is YOX_ERR_VALUE; YOX_OK otherwise (YOX_ERR_VALUE for NULL, unreported). */
YOX_API int yox_getbasketkind(yox_basket basket);
YOX_API int yox_setbasketkind(yox_basket basket, int kind);

/* TOPICS, STARTSTATE and ENDSTATE of the basket; NULL when absent. Results belong to the
 * basket: valid until set again or the basket is destroyed; NULL makes them absent. The
 * states are written only for a basket whose kind is not YOX_KIND_FULL. */
YOX_API const char *yox_getbaskettopics(yox_basket basket);
YOX_API void yox_setbaskettopics(yox_basket basket, const char *topics);
YOX_API const char *yox_getbasketstartstate(yox_basket basket);
YOX_API void yox_setbasketstartstate(yox_basket basket, const char *state);
YOX_API const char *yox_getbasketendstate(yox_basket basket);
YOX_API void yox_setbasketendstate(yox_basket basket, const char *state);

/* Position of the basket's start tag in the file it was read from; 0 when not read. */
YOX_API int yox_getbasketline(yox_basket basket);
YOX_API int yox_getbasketcol(yox_basket basket);

/* Creates an object of class `type` (e.g. "Model.Topic.Class") with identifier `oid`
 * (may be NULL) at the end of the basket. Returns it with a new reference, or NULL when
 * `type` is NULL. Identifiers are not checked for uniqueness. */
YOX_API yox_object yox_newobject(yox_basket basket, const char *type, const char *oid);

/* Returns the first object of the basket whose identifier equals `oid` (an empty or NULL
 * oid finds the first object without identifier), with a new reference, or NULL. This is
 * a linear search. */
YOX_API yox_object yox_getobject(yox_basket basket, const char *oid);

/* Returns a new iterator over the basket's objects (give it back with
 * yox_releaseiterator). It keeps the basket alive. */
YOX_API yox_iterator yox_iteratorobject(yox_basket basket);

/* Returns the next object with a new reference, or NULL at the end. */
YOX_API yox_object yox_nextobject(yox_iterator iterator);

/* Gives back the caller's reference to an iterator; returns 0. */
YOX_API int yox_releaseiterator(yox_iterator iterator);

/* ---------------------------------------------------------------------------------
 * Objects
 * --------------------------------------------------------------------------------- */

/* Gives back the caller's reference; returns 0. Releasing a value object does not remove
 * it from its attribute. */
YOX_API int yox_releaseobject(yox_object object);

/* Class name; NULL when the object has no tag. Belongs to the object: valid until the tag
 * is set again or the object is destroyed. Setting NULL leaves the tag unchanged (an object
 * in a basket always has a tag). */
YOX_API const char *yox_getobjecttag(yox_object object);
YOX_API void yox_setobjecttag(yox_object object, const char *type);

/* Identifier (TID); NULL when none. Belongs to the object like the tag. */
YOX_API const char *yox_getobjectoid(yox_object object);
YOX_API void yox_setobjectoid(yox_object object, const char *oid);

/* Position of the object's start tag in the file it was read from; 0 when not read. */
YOX_API int yox_getobjectline(yox_object object);
YOX_API int yox_getobjectcol(yox_object object);

/* Reference values: the identifier of the referenced object, the identifier of its
 * basket (set for references into other baskets), and the order position of a reference
 * of an ordered association (0: none). Texts belong to the object. */
YOX_API const char *yox_getobjectrefoid(yox_object object);
YOX_API void yox_setobjectrefoid(yox_object object, const char *oid);
YOX_API const char *yox_getobjectrefbid(yox_object object);
YOX_API void yox_setobjectrefbid(yox_object object, const char *bid);
YOX_API unsigned int yox_getobjectreforderpos(yox_object object);
YOX_API void yox_setobjectreforderpos(yox_object object, unsigned int orderpos);

/* Operation (YOX_OP_*) and consistency (YOX_CONSISTENCY_*) codes, stored unchecked. */
YOX_API int yox_getobjectoperation(yox_object object);
YOX_API void yox_setobjectoperation(yox_object object, int operation);
YOX_API int yox_getobjectconsistency(yox_object object);
YOX_API void yox_setobjectconsistency(yox_object object, int consistency);

/* Attributes are enumerated in the order in which their names were first registered in
 * the process. The text results of yox_getattrname and yox_getxmleleattrname live in one
 * buffer per function and thread: valid until the next call of the same function in the
 * same thread (or until the thread ends).
 * The texts of values (yox_getattrvalue, yox_getattrprim, yox_getxmleleprim,
 * yox_getattrprimbyid) are the object's own stored bytes, handed out without a copy; do
 * not free them. Each stays valid until the next call of the same function in the same
 * thread (or the thread's end, or yox_end in it), also when its value is changed or its
 * object destroyed meanwhile; and beyond that call for as long as the value stays in its
 * object (until it is replaced or removed by yox_setattrvalue, yox_setattrundefined,
 * yox_changeattrobj or yox_deleteattrobj on its attribute, or the object is destroyed:
 * its last reference, the caller's, its basket's or that of the object holding it as a
 * value, is given back). */

/* Number of attributes present. */
YOX_API int yox_getattrcount(yox_object object);

/* Name of the attribute at `index`; NULL when out of range. */
YOX_API const char *yox_getattrname(yox_object object, int index);

/* Number of values of an attribute; 0 when absent. */
YOX_API int yox_getattrvaluecount(yox_object object, const char *attr);

/* Text of the first value; NULL when absent, without values, or an object value. */
YOX_API const char *yox_getattrvalue(yox_object object, const char *attr);

/* Makes `value` the attribute's only value (a copy is kept); NULL removes the attribute. */
YOX_API void yox_setattrvalue(yox_object object, const char *attr, const char *value);

/* Removes the attribute with all its values. */
YOX_API void yox_setattrundefined(yox_object object, const char *attr);

/* Text of the value at `index`; NULL when absent, out of range or an object value. */
YOX_API const char *yox_getattrprim(yox_object object, const char *attr, int index);

/* Object of the value at `index` (a structure, reference or geometry value) with a new
 * reference; NULL when absent, out of range or a text value. */
YOX_API yox_object yox_getattrobj(yox_object object, const char *attr, int index);

/* Create a new object tagged `type` as a value of the attribute and return it with a new
 * reference (the attribute holds its own):
 *   change: replaces the value at index (an absent attribute is created with it);
 *   insert: inserts before index, index == value count appends (absent: created);
 *   add:    appends.
 * NULL (and no change) when the index is out of range or a name is NULL. */
YOX_API yox_object yox_changeattrobj(yox_object object, const char *attr, int index,
                                     const char *type);
YOX_API yox_object yox_insertattrobj(yox_object object, const char *attr, int index,
                                     const char *type);
YOX_API yox_object yox_addattrobj(yox_object object, const char *attr, const char *type);

/* Removes the value at index (text or object); the attribute stays, possibly empty. */
YOX_API void yox_deleteattrobj(yox_object object, const char *attr, int index);

/* The document order in which the reader met the object's values: entry i names an
 * attribute and the position of one of its values. Objects built through this interface
 * have none. */
YOX_API int yox_getxmlelecount(yox_object object);
YOX_API const char *yox_getxmleleattrname(yox_object object, int index);
YOX_API int yox_getxmlelevalueidx(yox_object object, int index);
YOX_API const char *yox_getxmleleprim(yox_object object, int index);
YOX_API yox_object yox_getxmleleobj(yox_object object, int index);

/* ---------------------------------------------------------------------------------
 * Tag ids
 *
 * Every class, topic, attribute and element name the library meets is registered once in
 * the process-wide tag registry and numbered 1, 2, 3, ... in order of registration; 0
 * stands for no name. A caller may keep what it derives from a name (a string of another
 * language, say) under its id instead of converting the name at every call, and may read
 * an attribute by id without turning its name into an id each time. yox_end voids every
 * id and every name text of the registry: yox_gettaggeneration tells a caller that keeps
 * ids that this happened.
 * --------------------------------------------------------------------------------- */

/* A number that changes at every yox_end, counting up from 1. */
YOX_API unsigned int yox_gettaggeneration(void);

/* Name of a tag id as UTF-8; NULL for 0 or an id the registry never handed out. Belongs
 * to the registry: valid until yox_end. */
YOX_API const char *yox_gettagname(int tag);

/* Tag id of the object's class; 0 for NULL or an object without tag. */
YOX_API int yox_getobjecttagid(yox_object object);

/* Tag id of the attribute at `index` (the order of yox_getattrname); 0 for NULL or an
 * index out of range. */
YOX_API int yox_getattrtagid(yox_object object, int index);

/* yox_getattrvaluecount, yox_getattrprim and yox_getattrobj with the attribute given by
 * its tag id (0 or an unknown id: no such attribute). The text of yox_getattrprimbyid
 * is valid as that of yox_getattrprim (see above), with a hold of its own. */
YOX_API int yox_getattrvaluecountbyid(yox_object object, int tag);
YOX_API const char *yox_getattrprimbyid(yox_object object, int tag, int index);
YOX_API yox_object yox_getattrobjbyid(yox_object object, int tag, int index);

/**
 * Every attribute of an object with all its values in one call, written into `buffer`
 * (`size` bytes) for a caller that reads whole objects (a binding to another language).
 * The layout, in the platform's byte order and without padding: an int32 attribute count,
 * then per attribute, in the order of yox_getattrname, its int32 tag id and int32 value
 * count, and per value one kind byte followed by its data:
 *  - 0: an object value (structure, reference or geometry), 8 bytes: the handle as an
 *    unsigned 64-bit number, 0 for none. Each handle carries one new reference that the
 *    caller gives back with yox_releaseobject; with YOX_ATTRS_BORROWED in `flags` none:
 *    the handle is then valid as long as the object holds the value.
 *  - 1: a text, an int32 length n and n bytes of well-formed UTF-8 (no terminating zero).
 *  - 2: a text that is not copied, because it is longer than `longest` bytes, the texts
 *    copied before it reach `most` bytes, or it is not well-formed UTF-8: the caller asks
 *    yox_getattrprimbyid for it (the attribute's tag id and the value's index).
 * Returns the number of bytes written. When they do not fit in `size` (a NULL buffer has
 * none), returns the number needed, negated, and hands out no reference (what the buffer
 * holds then is of no use). 0 for a NULL object. The object must not change during the
 * call, as for every call on an object.
 */
YOX_API long yox_getattrsinto(yox_object object, void *buffer, size_t size, size_t longest,
                              size_t most, int flags);
#define YOX_ATTRS_BORROWED 1

/* ---------------------------------------------------------------------------------
 * Geometry
 *
 * The reader keeps geometry as trees of objects (texts as read, nothing converted):
 *   "COORD"        a point: texts "C1", "C2" and, in 3D, "C3";
 *   "POLYLINE"     a line: "lineattr" (optional structure), "sequence": one "SEGMENTS"
 *                  object (several for a clipped line, consistency YOX_CONSISTENCY_INCOMPLETE);
 *   "SEGMENTS"     "segment": the vertices, a "COORD" for a straight segment's end point
 *                  (the first is the line's start) or an "ARC" with the end point "C1",
 *                  "C2" ["C3"], the arc point "A1", "A2" (a point on the arc between the
 *                  previous vertex and the end point) and an optional radius "R";
 *   "MULTISURFACE" a SURFACE or AREA value: "surface": one "SURFACE" object (several for a
 *                  clipped one, consistency YOX_CONSISTENCY_INCOMPLETE);
 *   "SURFACE"      "boundary": "BOUNDARY" objects, the first the outer ring, the others holes;
 *   "BOUNDARY"     "polyline": "POLYLINE" objects that together form one closed ring.
 * The functions below turn such a tree into numbers and ISO WKB (little endian), and WKB
 * back into such a tree. A geometry is 3D when its first point has C3; every other point
 * must then have one as well (and none when it has none).
 *
 * Shapes of the WKB (a Z type, code + 1000, for 3D):
 *   COORD                                  Point (1)
 *   POLYLINE, straight segments only       LineString (2)
 *   POLYLINE, arcs only                    CircularString (8): start, arc point, end, ...
 *   POLYLINE, both                         CompoundCurve (9) of LineString and
 *                                          CircularString pieces, each run of straight
 *                                          segments or of arcs one piece
 *   MULTISURFACE of one SURFACE, or        Polygon (3), rings as the points of the ring's
 *   SURFACE, without arcs                  polylines joined (the shared point once)
 *   the same with arcs                     CurvePolygon (10), each ring a LineString,
 *                                          CircularString or CompoundCurve as above
 *   clipped POLYLINE                       MultiLineString (5), MultiCurve (11) with arcs
 *   clipped MULTISURFACE, or several       MultiPolygon (6), MultiSurface (12) with arcs
 *   SURFACE values
 * With YOX_WKB_MULTI, a line is always written as MultiLineString/MultiCurve and a surface
 * as MultiPolygon/MultiSurface, also with one part (as tables of one geometry type need).
 * With YOX_WKB_STROKE arcs become straight segments and the curve types do not occur.
 * In 3D the arc point has no height of its own: the WKB gets the height interpolated
 * between the arc's ends by the angle at the centre, as stroked points do.
 * The radius "R" and the line attributes are not part of the WKB.
 *
 * Example: the outline of a parcel as WKB, stroked to 1 cm.
 *
 *     size_t n = yox_getattrwkb(parcel, "Geometry", YOX_WKB_STROKE, 0.01, NULL, 0);
 *     unsigned char *wkb = n ? malloc(n) : NULL;
 *     if (wkb && yox_getattrwkb(parcel, "Geometry", YOX_WKB_STROKE, 0.01, wkb, n) == n)
 *         use(wkb, n);
 *     free(wkb);
 *
 * and a point set from WKB (the ordinates with three decimals, as "2600000.000"):
 *
 *     yox_object point = yox_newgeometry(wkb, size, 3);
 *     if (point) yox_setattrobj(building, "Position", point);
 *     yox_releaseobject(point);
 * --------------------------------------------------------------------------------- */

/** Flag of yox_getwkb: arcs are written as straight segments (see yox_getwkb). */
#define YOX_WKB_STROKE 1
/** Flag of yox_getwkb: a line or surface of one part is written as a multi geometry. */
#define YOX_WKB_MULTI 2
/** The stroking tolerance taken for a tolerance <= 0 (or not a number): 1 mm in the
 * metre-based coordinates of Swiss data (LV95, LV03). */
#define YOX_STROKE_TOLERANCE 0.001
/** The most straight segments yox_getwkb makes of one arc: a smaller tolerance than this
 * allows for an arc is not met (the arc gets this many segments). A whole value gets at
 * most 64 segments per vertex, or 1048576 when that is more: beyond that yox_getwkb
 * refuses to stroke it (see there). */
#define YOX_STROKE_MAX_SEGMENTS 65536

/**
 * Reads the ordinates of a "COORD" value (or the end point of an "ARC") as numbers.
 * `xyz` receives C1, C2 and C3 (NaN when there is no C3); it must have room for three
 * doubles. Returns the number of ordinates, 2 or 3, or 0 when the value is not a point
 * or an ordinate is missing or not a number; then `xyz` is unchanged and the problem is
 * reported, e.g. "C2 of a COORD value is not a number: 'abc'" or "C2 of a COORD value is
 * missing". A number is a decimal text as the transfer format has it (optional sign,
 * digits with an optional fraction and exponent; white space around it is allowed).
 * NULL `coord` or `xyz` gives 0 without a report.
 */
YOX_API int yox_getcoord(yox_object coord, double *xyz);

/**
 * Writes the ISO WKB (little endian) of a geometry value: a "COORD", "POLYLINE",
 * "MULTISURFACE" or "SURFACE" object (shapes above). `flags` is a combination of
 * YOX_WKB_STROKE and YOX_WKB_MULTI. With YOX_WKB_STROKE each arc becomes straight
 * segments so that no point of the arc is farther than `tolerance` from them (a tolerance
 * <= 0 means YOX_STROKE_TOLERANCE); the stroked line starts and ends exactly at the arc's
 * ends, and an arc whose three points lie on a straight line becomes one segment.
 * Returns the size of the WKB in bytes; the WKB is written to `buf` only when `capacity`
 * is at least that size (`buf` NULL or `capacity` 0: the size is only computed).
 * Returns 0 for NULL and when the value cannot be written as WKB, reported, e.g. "C1 of a
 * COORD value is not a number: 'x'", "a POLYLINE value without points", "a POLYLINE
 * value with fewer than two points", "a POLYLINE value with points of 2 and 3
 * ordinates", "a 'SEGMENTS' object is not a geometry value", and, when stroking would
 * make more segments than a value may get (see YOX_STROKE_MAX_SEGMENTS), "stroking a
 * POLYLINE value within 1e-09 gives more than 1048576 segments: a larger tolerance is
 * needed".
 */
YOX_API size_t yox_getwkb(yox_object geometry, int flags, double tolerance, unsigned char *buf,
                          size_t capacity);

/**
 * yox_getwkb of the first value of an attribute of `object`. Returns 0 without a report
 * when the attribute is absent or its first value is a text; else what yox_getwkb
 * returns.
 */
YOX_API size_t yox_getattrwkb(yox_object object, const char *attr, int flags, double tolerance,
                              unsigned char *buf, size_t capacity);

/**
 * Makes a geometry value from WKB: ISO WKB in either byte order, 2D or Z (also the
 * extended form with the Z flag 0x80000000 and an SRID, which is ignored). Point gives a
 * "COORD"; LineString, CircularString and CompoundCurve a "POLYLINE" (an arc for each
 * pair of a CircularString's points after its start); Polygon and CurvePolygon a
 * "MULTISURFACE" of one "SURFACE" with a "BOUNDARY" of one "POLYLINE" per ring;
 * MultiLineString and MultiCurve of one part the line of that part, of several a clipped
 * "POLYLINE" (consistency YOX_CONSISTENCY_INCOMPLETE) with one "SEGMENTS" per part;
 * MultiPolygon and MultiSurface of one part the surface of that part, of several a clipped
 * "MULTISURFACE" with one "SURFACE" per part (yox_save leaves clipped values out, as it
 * says). The ordinates become texts: with `decimals` < 0 the shortest decimal form that
 * reads back as the same double (e.g. "2600000.5"), with `decimals` 0 .. 17 exactly that
 * many decimals, rounded (e.g. "2600000.500" for 3). The model's coordinate domains are
 * not looked at: a caller who wants their number of decimals passes it.
 * yox_getwkb of the result (with YOX_WKB_MULTI for a multi geometry of one part) gives
 * back the same bytes for every WKB yox_getwkb writes, when `decimals` < 0 and the arc
 * points of 3D arcs carry the interpolated height.
 * Returns the new value with one reference for the caller; NULL for a NULL `wkb`
 * (unreported), and NULL, reported, for WKB that is cut short or has bytes left over, counts that the size cannot hold, NaN or
 * infinite ordinates, M ordinates, empty geometries, lines of fewer than two points,
 * CircularStrings of an even number of points, CompoundCurve pieces that do not start
 * where the one before ends, other types, and `decimals` above 17; messages say what and
 * where, e.g. "WKB: unsupported geometry type 4 (MultiPoint) at byte 0".
 */
YOX_API yox_object yox_newgeometry(const unsigned char *wkb, size_t size, int decimals);

/**
 * Makes `value` the only value of the attribute; the attribute takes its own reference
 * (the caller keeps its one). A NULL value removes the attribute. Returns YOX_OK, or
 * YOX_ERR_VALUE (nothing changed) for a NULL object or name and for a value that is the
 * object itself or holds it (which would make a cycle; reported as "yox_setattrobj: the
 * value holds the object it is set on").
 */
YOX_API int yox_setattrobj(yox_object object, const char *attr, yox_object value);

/**
 * yox_newgeometry and yox_setattrobj in one: makes the geometry of the WKB the only value
 * of the attribute. Returns YOX_OK, or YOX_ERR_VALUE when the WKB is refused (reported
 * as by yox_newgeometry) or object or name is NULL; nothing is changed then.
 */
YOX_API int yox_setattrwkb(yox_object object, const char *attr, const unsigned char *wkb,
                           size_t size, int decimals);

#ifdef __cplusplus
}
#endif

#endif /* YOX_H */
